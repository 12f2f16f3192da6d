#include "inbox/listing.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "pc/cp437.h"

namespace appgen::inbox {

namespace {

// The CSV's and JSON's columns: the entry's facts and the twenty answers by name.
constexpr std::array<const char*, kQuestionCount> kAnswerColumns = {
    "handle",      "name",         "age",          "address",       "city",
    "address_state", "zip_code",   "voice_phone",  "polls",         "fido_address",
    "other_address", "bbs_name",   "bbs_number",   "nodes",         "users",
    "bbs_software", "modem_speed", "modem_model",  "storage_space", "front_end_mailer"};

std::vector<std::string> Header() {
  std::vector<std::string> header{"id", "arrived"};
  for (const char* column : kAnswerColumns) header.emplace_back(column);
  for (const char* column : {"source", "source_file", "sender", "msgid", "state", "node",
                             "checks", "fault"})
    header.emplace_back(column);
  return header;
}

std::string Checks(const Assessment& assessment) {
  std::string words;
  for (const Finding& finding : assessment.findings) {
    if (!words.empty()) words += ' ';
    words += finding.word;
  }
  return words;
}

// The row's texts, each valid UTF-8 (a file's name may hold any byte).
std::vector<std::string> Values(const Row& row) {
  const Entry& entry = *row.entry;
  std::vector<std::string> values{std::to_string(entry.id), entry.arrived};
  for (const std::string& answer : entry.answers) values.push_back(answer);
  values.push_back(HowItCame(entry));
  values.push_back(entry.sourcePath);
  values.push_back(entry.senderName);
  values.push_back(entry.msgid);
  values.push_back(row.assessment->state);
  values.push_back(entry.node);
  values.push_back(Checks(*row.assessment));
  values.push_back(entry.fault);
  for (std::string& value : values) value = ValidUtf8(value);
  return values;
}

// A cell a spreadsheet would take for a formula (or that starts with a tab or carriage
// return, which some read past) is given a leading apostrophe, which they show as text.
bool FormulaLike(std::string_view cell) {
  return !cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos;
}

// Code points of UTF-8 text (every glyph here is one column wide).
std::size_t Width(std::string_view text) {
  std::size_t width = 0;
  for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

// Cut to `width` columns, "…" at the end when something was cut; padded with spaces.
std::string Fit(std::string_view text, std::size_t width, bool right = false) {
  std::string out;
  if (Width(text) <= width) {
    const std::string pad(width - Width(text), ' ');
    return right ? pad + std::string(text) : std::string(text) + pad;
  }
  std::size_t used = 0;
  for (std::size_t pos = 0; pos < text.size() && used + 1 < width;) {
    std::size_t next = pos + 1;
    while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    out.append(text.substr(pos, next - pos));
    pos = next;
    ++used;
  }
  if (width > 0) out += "\xE2\x80\xA6";
  return out;
}

// Control characters (a sender's name comes from outside) shown as their glyphs.
std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      AppendUtf8(out, kCp437Glyphs[byte]);
    } else {
      out += c;
    }
  }
  return out;
}

struct Column {
  const char* title;
  std::size_t least;  // below this the column is left out
  std::size_t most;
  int need;           // the lower, the longer it stays as the width shrinks
  bool right = false;
  std::vector<std::string> cells{};
  std::size_t width = 0;
};

std::string Joined(std::string_view a, std::string_view b, std::string_view between) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  return std::string(a) + std::string(between) + std::string(b);
}

void JsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
      out += escaped.data();
    } else {
      out += c;
    }
  }
  out += '"';
}

// The door's caller as its delivery names them: "Caller: Hugin, node 4" gives "Hugin".
std::string CallerName(std::string_view line) {
  constexpr std::string_view kStart = "Caller: ";
  if (line.starts_with(kStart)) line.remove_prefix(kStart.size());
  if (const std::size_t node = line.rfind(", node "); node != std::string_view::npos)
    line = line.substr(0, node);
  return std::string(line);
}

}  // namespace

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      out += text[pos++];
      continue;
    }
    const std::size_t start = pos;
    const char32_t c = NextUtf8(text, pos);
    const std::size_t size = out.size();
    AppendUtf8(out, c);
    // An overlong form, a surrogate or a byte that starts nothing stands as U+FFFD.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ||
        std::string_view(out).substr(size) != text.substr(start, pos - start)) {
      out.resize(size);
      AppendUtf8(out, 0xFFFD);
    }
  }
  return out;
}

std::string HowItCame(const Entry& entry) {
  if (entry.kind != SourceKind::Netmail) return std::string(SourceKindName(entry.kind));
  // A door names its caller in the text; the hub's web receiver signs with its PID.
  if (!entry.caller.empty())
    return "door at " + entry.senderAddress + " (caller " + CallerName(entry.caller) + ")";
  if (entry.program.starts_with("appgen-receive")) return "web via " + entry.senderAddress;
  return "netmail from " + entry.senderAddress;
}

std::string TableText(const std::vector<Row>& rows, std::size_t width) {
  // Narrower than that, the day without the time and the name without the handle leave
  // room for the names to be read.
  const bool wide = width >= 120;
  const bool narrow = width < 100;
  const std::size_t arrivedWidth = wide ? 16u : narrow ? 5u : 11u;
  std::vector<Column> columns = {
      {"id", 2, 7, 0, true},
      {narrow ? "day" : "arrived", arrivedWidth, arrivedWidth, 1},
      {narrow ? "name" : "handle / name", 10, 30, 2},
      {"BBS name", 10, 28, 4},
      {"BBS number", 12, 14, 3},
      {"city, state", 8, 22, 7},
      {"address", 9, 16, 6},
      {"came by", 4, 40, 8},
      {"state", 5, 28, 1},
      {"node", 4, 20, 5},
      {"checks", 10, 24, 2},
  };
  for (const Row& row : rows) {
    const Entry& entry = *row.entry;
    const auto& a = entry.answers;
    const std::string arrived =
        wide ? entry.arrived.substr(0, 16) : entry.arrived.substr(5, arrivedWidth);
    const std::string who = narrow ? (a[1].empty() ? a[0] : a[1]) : Joined(a[0], a[1], " / ");
    const std::vector<std::string> cells = {
        std::to_string(entry.id),
        arrived,
        entry.IsApplication() ? who : Printable(entry.senderName),
        Printable(a[11]),
        a[12],
        Joined(a[4], a[5], ", "),
        a[9],
        Printable(HowItCame(entry)),
        row.assessment->state,
        entry.node,
        entry.IsApplication() ? Checks(*row.assessment) : Printable(entry.fault)};
    for (std::size_t k = 0; k < columns.size(); ++k) columns[k].cells.push_back(cells[k]);
  }
  // Each column as wide as its longest cell or title, within its bounds.
  // A column whose texts are all short needs no more than they do.
  for (Column& column : columns) {
    std::size_t longest = Width(column.title);
    for (const std::string& cell : column.cells) longest = std::max(longest, Width(cell));
    column.least = std::min(column.least, longest);
    column.width = std::min(longest, column.most);
  }
  // A number, an address, how it came, the state and the node given mean nothing cut: such a column is
  // left out whole rather than cut ("duplicate of 12" must stay whole).
  for (const std::size_t whole : {4u, 6u, 7u, 8u, 9u}) columns[whole].least = columns[whole].width;
  const auto total = [&](bool least) {
    std::size_t sum = 0;
    for (const Column& column : columns) sum += (least ? column.least : column.width) + 1;
    return sum == 0 ? 0 : sum - 1;
  };
  // Too wide: leave out the least needed columns until the rest fit at their narrowest,
  // then narrow the texts with the most room to give.
  while (total(true) > width) {
    auto least = std::max_element(columns.begin(), columns.end(),
                                  [](const Column& a, const Column& b) { return a.need < b.need; });
    if (least->need == 0) break;
    columns.erase(least);
  }
  while (total(false) > width) {
    auto widest = std::max_element(columns.begin(), columns.end(), [](const Column& a, const Column& b) {
      const bool aRoom = a.width > a.least, bRoom = b.width > b.least;
      return aRoom != bRoom ? bRoom : a.width < b.width;
    });
    if (widest->width <= widest->least) break;
    --widest->width;
  }
  std::string out;
  const auto line = [&](auto cell) {
    std::string text;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k) text += ' ';
      text += cell(columns[k]);
    }
    while (text.ends_with(' ')) text.pop_back();
    out += text + '\n';
  };
  line([](const Column& column) { return Fit(column.title, column.width, column.right); });
  for (std::size_t r = 0; r < rows.size(); ++r) {
    line([&](const Column& column) { return Fit(column.cells[r], column.width, column.right); });
  }
  return out;
}

std::string CsvText(const std::vector<Row>& rows, CsvCells cells) {
  std::string out;
  const auto line = [&](const std::vector<std::string>& values) {
    for (std::size_t k = 0; k < values.size(); ++k) {
      if (k) out += ',';
      const std::string value =
          cells == CsvCells::Neutralised && FormulaLike(values[k]) ? "'" + values[k] : values[k];
      if (value.find_first_of(",\"\r\n") == std::string::npos) {
        out += value;
        continue;
      }
      out += '"';
      for (const char c : value) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += "\r\n";
  };
  line(Header());
  for (const Row& row : rows) line(Values(row));
  return out;
}

std::string JsonText(const std::vector<Row>& rows) {
  const std::vector<std::string> header = Header();
  std::string out = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += r ? ",\n {" : "\n {";
    const std::vector<std::string> values = Values(rows[r]);
    for (std::size_t k = 0; k < header.size(); ++k) {
      if (k) out += ", ";
      JsonString(out, header[k]);
      out += ": ";
      if (k == 0) {
        out += values[k];  // the id, a number
      } else {
        JsonString(out, values[k]);
      }
    }
    out += '}';
  }
  out += rows.empty() ? "]\n" : "\n]\n";
  return out;
}

std::string ShowText(const Row& row) {
  const Entry& entry = *row.entry;
  std::string out = "Application " + std::to_string(entry.id) + ", arrived " + entry.arrived +
                    " by " + HowItCame(entry) + "\n";
  out += "File: " + Printable(ValidUtf8(entry.sourcePath)) + "\n";
  if (entry.kind == SourceKind::Netmail) {
    out += "From: " + Printable(entry.senderName) + " at " + entry.senderAddress + ", written " +
           Printable(entry.messageDate) + "\n";
    out += "Subject: " + Printable(entry.subject) + "\n";
    if (!entry.msgid.empty()) out += "MSGID: " + Printable(entry.msgid) + "\n";
    if (!entry.caller.empty()) out += "Sent by a door for " + Printable(entry.caller) + "\n";
  }
  out += "State: " + row.assessment->state + "\n";
  if (!entry.answered.empty())
    out += "Answered: " + entry.answered + ", the reply's MSGID " + entry.replyMsgid + "\n";
  if (!entry.node.empty()) {
    out += "Node number given: " + entry.node + "\n";
    out += "Nodelist line: " + entry.nodeLine + "\n";
  }
  out += "\n";
  if (!entry.IsApplication()) {
    out += "This is not an application: " + entry.fault + "\n";
    return out;
  }
  std::size_t labelWidth = 0;
  for (const std::string_view label : kLabelTexts) labelWidth = std::max(labelWidth, label.size());
  for (std::size_t k = 0; k < kQuestionCount; ++k) {
    std::array<char, 8> number{};
    std::snprintf(number.data(), number.size(), "%2zu ", k + 1);
    out += number.data() + Fit(kLabelTexts[k], labelWidth) + "  " + entry.answers[k] + "\n";
  }
  out += "\n";
  if (row.assessment->findings.empty()) {
    out += "The checks found nothing.\n";
  } else {
    out += "The checks found:\n";
    for (const Finding& finding : row.assessment->findings)
      out += "  " + finding.word + ": " + finding.sentence + "\n";
  }
  return out;
}

}  // namespace appgen::inbox
