#pragma once
// The inbox shown: one line an application to the terminal's width, the same rows as
// CSV or JSON, and one application as readable text.

#include <cstddef>
#include <string>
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

// RFC 4180: a header row, CR LF line ends, UTF-8.
std::string CsvText(const std::vector<Row>& rows);

// An array of objects with the CSV's columns as keys.
std::string JsonText(const std::vector<Row>& rows);

// One application as readable text: where it came from, its state, the twenty answers,
// and a sentence for each finding.
std::string ShowText(const Row& row);

// "netmail from 93:100/5", "web", "file".
std::string HowItCame(const Entry& entry);

}  // namespace appgen::inbox
