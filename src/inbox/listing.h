#pragma once
// The inbox shown: one line an application to the terminal's width, the same rows as
// CSV or JSON, and one application as readable text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "inbox/checks.h"
#include "inbox/store.h"

namespace appgen::inbox {

// An entry with what the checks found, as listed.
struct Row {
  const Entry* entry;
  const Assessment* assessment;
};

// The rows as a table of `width` columns: a header line, then one line each. Columns
// that do not fit are left out, least needed first; long texts are cut with "…".
std::string TableText(const std::vector<Row>& rows, std::size_t width);

// How a CSV's cells are written: safe to open in a spreadsheet (a cell starting with =,
// +, -, @, a tab or a carriage return gets a leading apostrophe), or exactly as they are.
enum class CsvCells { Neutralised, Exact };

// RFC 4180: a header row, CR LF line ends, UTF-8.
std::string CsvText(const std::vector<Row>& rows, CsvCells cells);

// An array of objects with the CSV's columns as keys.
std::string JsonText(const std::vector<Row>& rows);

// One application as readable text: where it came from, its state, the twenty answers,
// and a sentence for each finding.
std::string ShowText(const Row& row);

// "netmail from 93:100/5", "web via 93:100/1" (the hub's web receiver), "door at
// 93:100/1 (caller Hugin)", "web" (the receiver's own inbox), "file".
std::string HowItCame(const Entry& entry);

// The text with each byte that is not part of valid UTF-8 as U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace appgen::inbox
