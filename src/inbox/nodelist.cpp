/*
 * Reads a nodelist into systems with full zone:net/node addresses, checking every line field by
 * field and collecting a sentence for each bad line instead of stopping. ParseNodelist walks the
 * lines in order, carrying the current zone and net from each Zone, Region or Host line to the
 * nodes below it, so line order decides each address. The parsed systems answer which nodes a net
 * already has, which number is free and which zone a net is in. DraftNodelistLine goes the other
 * way, turning an application's answers into a new line, with a note for each value it had to
 * substitute or leave out.
 */
#include "inbox/nodelist.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

#include "files/bounded_read.h"
#include "pc/cp437.h"

namespace appgen::inbox {

namespace {

// The empty keyword is an ordinary node; matching ignores case, and the stored keyword is always
// the spelling here.
constexpr std::array<std::string_view, 8> kKeywords = {"",    "Zone", "Region", "Host",
                                                       "Hub", "Pvt",  "Hold",   "Down"};
constexpr std::string_view kUnpublished = "-Unpublished-";
// The baud field's values, slowest first; a faster modem gives the highest with a flag.
constexpr std::array<std::uint32_t, 8> kBaudRates = {300,   1200,  2400,  9600,
                                                     19200, 38400, 57600, 115200};
// The largest nodelist file ReadBoundedFile will accept, 64 MiB.
constexpr std::size_t kMostNodelistFile = 64 * 1024 * 1024;

bool Digits(std::string_view text) {
  // At most nine digits, so every later std::stoul on a checked field fits and never throws.
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A name, location or sysop field: printable ASCII with no space (underscores stand for
// them) and no comma.
bool PlainField(std::string_view text) {
  // An empty field fails too, so two commas in a row or a trailing comma make a line invalid.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c > 0x20 && c < 0x7F && c != ',';
  });
}

// Country-area-exchange-number: groups of digits between single dashes.
bool Phone(std::string_view text) {
  // Accepts "1-555-123-4567" (four groups) and rejects "5551234" (one group), "-1-2" and "1--2".
  if (text == kUnpublished) return true;
  if (text.empty() || text.front() == '-' || text.back() == '-') return false;
  int groups = 1;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '-') {
      // Never reads before the start: the first character was already checked not to be a dash.
      if (text[k - 1] == '-') return false;
      ++groups;
    } else if (!std::isdigit(static_cast<unsigned char>(text[k]))) {
      return false;
    }
  }
  return groups >= 2;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const std::size_t comma = line.find(',');
    // Empty fields are kept, so "a,,b" gives three fields and the caller's field checks see the
    // empty one.
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return fields;
}

// Code page 437's accented letters (80h-A5h) as the plain letters a nodelist holds.
constexpr std::string_view kPlainLetters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounN";

}  // namespace

// Each code point is mapped to its code page 437 byte, dropping any that has none; accented
// letters become the plain letters of the table, spaces become one underscore per run, and commas
// and control bytes vanish. For example "Twin  Peaks " becomes "Twin_Peaks", since doubled and
// trailing underscores are never kept.
std::string NodelistField(std::string_view text) {
  std::string field;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = NextUtf8(text, pos);
    const auto byte = c < 0x80 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(c))
                               : UnicodeToCp437(c);
    if (!byte) continue;
    if (*byte == ' ') {
      if (!field.empty() && field.back() != '_') field += '_';
    } else if (*byte >= 0x80 && *byte < 0x80 + kPlainLetters.size()) {
      field += kPlainLetters[*byte - 0x80];
    } else if (*byte > 0x20 && *byte < 0x7F && *byte != ',') {
      field += static_cast<char>(*byte);
    }
  }
  while (!field.empty() && field.back() == '_') field.pop_back();
  return field;
}

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool Says(std::string_view answer, std::string_view word) {
  return Lower(answer).find(word) != std::string::npos;
}

// An internet host answered where a telephone number goes: "bbs.example.org",
// "telnet://bbs.example.org:2323".
struct InternetHost {
  std::string name;
  std::string port;  // empty for the protocol's own
  bool telnet = false;
};

std::optional<InternetHost> HostIn(std::string_view answer) {
  InternetHost host;
  if (const std::size_t scheme = answer.find("://"); scheme != std::string_view::npos) {
    host.telnet = Lower(answer.substr(0, scheme)) == "telnet";
    answer.remove_prefix(scheme + 3);
  }
  while (answer.ends_with('/')) answer.remove_suffix(1);
  if (const std::size_t colon = answer.rfind(':'); colon != std::string_view::npos) {
    host.port = std::string(answer.substr(colon + 1));
    answer = answer.substr(0, colon);
    // Digits rejects an empty port, so "bbs.example.org:" is no host at all.
    if (!Digits(host.port) || host.port.size() > 5) return std::nullopt;
  }
  const bool hostCharacters = std::all_of(answer.begin(), answer.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
  });
  const bool letter = std::any_of(answer.begin(), answer.end(),
                                  [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
  if (!hostCharacters || !letter || answer.find('.') == std::string_view::npos ||
      answer.front() == '.' || answer.back() == '.')
    return std::nullopt;
  host.name = Lower(answer);
  return host;
}

}  // namespace

// The checks run in field order and the first that fails sets `problem` and ends parsing;
// `problem` is left untouched when the line parses.
std::optional<NodelistLine> ParseNodelistLine(std::string_view line, std::string& problem) {
  if (line.size() > kMostNodelistLine) {
    problem = "it is longer than " + std::to_string(kMostNodelistLine) + " characters";
    return std::nullopt;
  }
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 7) {
    problem = "it has " + std::to_string(fields.size()) + " fields, not at least 7";
    return std::nullopt;
  }
  NodelistLine parsed;
  const auto keyword = std::find_if(kKeywords.begin(), kKeywords.end(), [&](std::string_view k) {
    return Lower(k) == Lower(fields[0]);
  });
  if (keyword == kKeywords.end()) {
    problem = "its keyword is not one of Zone, Region, Host, Hub, Pvt, Hold, Down or empty";
    return std::nullopt;
  }
  parsed.keyword = std::string(*keyword);
  // Node and net numbers stop at 32767.
  if (!Digits(fields[1]) || std::stoul(std::string(fields[1])) > 32767) {
    problem = "its number is not from 0 to 32767";
    return std::nullopt;
  }
  parsed.number = static_cast<std::uint16_t>(std::stoul(std::string(fields[1])));
  if (!PlainField(fields[2]) || !PlainField(fields[3]) || !PlainField(fields[4])) {
    problem = "its name, location or sysop is empty or holds a space or a character that is "
              "not printable ASCII";
    return std::nullopt;
  }
  parsed.name = std::string(fields[2]);
  parsed.location = std::string(fields[3]);
  parsed.sysop = std::string(fields[4]);
  if (!Phone(fields[5])) {
    problem = "its telephone number is not digits in groups between dashes, nor " +
              std::string(kUnpublished);
    return std::nullopt;
  }
  parsed.phone = std::string(fields[5]);
  if (!Digits(fields[6])) {
    problem = "its speed is not a number";
    return std::nullopt;
  }
  parsed.speed = static_cast<std::uint32_t>(std::stoul(std::string(fields[6])));
  for (std::size_t k = 7; k < fields.size(); ++k) {
    if (!PlainField(fields[k])) {
      // Flags are numbered from 1, counting from the eighth field.
      problem = "flag " + std::to_string(k - 6) + " is empty or holds a space or control";
      return std::nullopt;
    }
    parsed.flags.emplace_back(fields[k]);
  }
  return parsed;
}

std::string FormatNodelistLine(const NodelistLine& line) {
  std::string text = line.keyword + ',' + std::to_string(line.number) + ',' + line.name + ',' +
                     line.location + ',' + line.sysop + ',' + line.phone + ',' +
                     std::to_string(line.speed);
  for (const std::string& flag : line.flags) text += ',' + flag;
  return text;
}

Nodelist ParseNodelist(std::string_view text) {
  Nodelist nodelist;
  // Everything from the first 0x1A byte onward is ignored.
  if (const std::size_t end = text.find('\x1A'); end != std::string_view::npos)
    text = text.substr(0, end);
  std::uint16_t zone = 0;
  std::optional<std::uint16_t> net;
  int number = 0;
  while (!text.empty()) {
    // Counted before the blank and comment lines are skipped, so each problem names the line's
    // number in the file.
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    std::string problem;
    const auto parsed = ParseNodelistLine(line, problem);
    if (!parsed) {
      nodelist.problems.push_back("line " + std::to_string(number) + ": " + problem);
      continue;
    }
    FtnAddress address;
    if (parsed->keyword == "Zone") {
      zone = parsed->number;
      // A Zone line also opens a net numbered as the zone, so the nodes after it are addressed
      // zone:zone/node.
      net = parsed->number;
    } else if (parsed->keyword == "Region" || parsed->keyword == "Host") {
      net = parsed->number;
    } else if (!net) {
      nodelist.problems.push_back("line " + std::to_string(number) +
                                  ": a node comes before any Zone, Region or Host line");
      continue;
    }
    const bool leader =
        parsed->keyword == "Zone" || parsed->keyword == "Region" || parsed->keyword == "Host";
    address.zone = zone;
    address.net = *net;
    // Leaders take node 0: after "Zone,93" and "Host,100", "Host" is 93:100/0 and a following
    // ",5,…" line is 93:100/5, while a Hub keeps its own number.
    address.node = leader ? 0 : parsed->number;
    nodelist.systems.push_back({address, *parsed});
  }
  return nodelist;
}

Nodelist LoadNodelist(const std::string& file) {
  std::optional<std::string> text;
  try {
    // Reading a missing file gives no text rather than an error.
    text = ReadBoundedFile(file, kMostNodelistFile);
  } catch (const BoundedReadError& error) {
    throw std::runtime_error("The nodelist " + std::string(error.what()) +
                             " (a nodelist is a file of at most " + SizeText(kMostNodelistFile) + ")");
  }
  if (!text) throw std::runtime_error("The nodelist " + file + " does not exist.");
  return ParseNodelist(*text);
}

// One past the highest node in the net or in `given`, whichever is higher; gaps are never reused.
// Nodes 0, 1 and 5 with `given` {7} give 8. There is no answer for a net the nodelist lacks, or
// when the next number would pass 32767.
std::optional<std::uint16_t> NextFreeNode(const Nodelist& nodelist, std::uint16_t net,
                                          const std::set<std::uint16_t>& given) {
  std::optional<std::uint16_t> highest;
  for (const NodelistSystem& system : nodelist.systems) {
    if (system.address.net != net) continue;
    if (!highest || system.address.node > *highest) highest = system.address.node;
  }
  if (!highest) return std::nullopt;
  if (!given.empty()) highest = std::max(*highest, *given.rbegin());
  if (*highest >= 32767) return std::nullopt;
  return static_cast<std::uint16_t>(*highest + 1);
}

std::optional<std::uint16_t> ZoneOfNet(const Nodelist& nodelist, std::uint16_t net) {
  for (const NodelistSystem& system : nodelist.systems) {
    // The first system in the net decides its zone.
    if (system.address.net == net) return system.address.zone;
  }
  return std::nullopt;
}

bool NodeTaken(const Nodelist& nodelist, std::uint16_t net, std::uint16_t node) {
  return std::any_of(nodelist.systems.begin(), nodelist.systems.end(), [&](const auto& system) {
    return system.address.net == net && system.address.node == node;
  });
}

NodelistLine DraftNodelistLine(const ApplicationAnswers& answers, std::uint16_t node,
                               std::vector<std::string>& notes) {
  NodelistLine line;
  line.number = node;
  const auto field = [&](Question question, const char* what, const char* placeholder) {
    // Each answer is folded into a nodelist field before the empty check, so an answer made only
    // of spaces or commas also gets the placeholder.
    std::string text = NodelistField(AnswerTo(answers, question));
    if (text.empty()) {
      notes.push_back(std::string("The ") + what + " is empty: '" + placeholder +
                      "' stands in for it.");
      text = placeholder;
    }
    return text;
  };
  line.name = field(Question::BbsName, "BBS name", "Unnamed");
  const std::string city = NodelistField(AnswerTo(answers, Question::City));
  const std::string state = NodelistField(AnswerTo(answers, Question::State));
  // Both present are joined with an underscore: "Twin_Peaks" and "WA" give "Twin_Peaks_WA".
  line.location = city.empty() ? state : state.empty() ? city : city + '_' + state;
  if (line.location.empty()) {
    notes.push_back("The city and state are empty: 'Somewhere' stands in for them.");
    line.location = "Somewhere";
  }
  line.sysop = field(Question::Name, "sysop's name", "Sysop");
  const std::string& number = AnswerTo(answers, Question::BbsNumber);
  const std::string& speedAnswer = AnswerTo(answers, Question::ModemSpeed);
  const std::string& model = AnswerTo(answers, Question::ModemModel);
  const std::string modem = speedAnswer + ' ' + model;
  const std::string& mailer = AnswerTo(answers, Question::FrontEndMailer);
  // A system that answers no telephone gets no dial-up number and no modem flags.
  const auto host = HostIn(number);
  // Says lowercases the answer, so "None" and "Telnet" match; the host test runs first so an
  // address in the number field wins.
  if (host || Says(modem, "none") || Says(modem, "telnet") || Says(modem, "internet")) {
    line.phone = std::string(kUnpublished);
    // An unpublished line still needs a speed field; the lowest rate is given.
    line.speed = kBaudRates.front();
    if (host) {
      line.flags.push_back("INA:" + host->name);
      if (host->telnet || Says(modem, "telnet"))
        line.flags.push_back(host->port.empty() || host->port == "23" ? "ITN" : "ITN:" + host->port);
      if (Says(mailer, "binkd") || Says(mailer, "binkp")) line.flags.push_back("IBN");
      notes.push_back("The system answers no telephone: the line has no dial-up number and no "
                      "modem flags, and its internet host " + host->name + " as INA.");
    } else {
      line.keyword = "Pvt";
      if (Says(mailer, "binkd") || Says(mailer, "binkp")) line.flags.push_back("IBN");
      notes.push_back("The system answers no telephone (modem '" + modem +
                      "') and names no internet host: the line is Pvt and unpublished, with no "
                      "modem flags.");
    }
    notes.push_back("Other flags (CM, XA ...) are left for the coordinator.");
    return line;
  }
  // Only the form 555-123-4567 is taken as a dialable number, and it is written with a leading
  // "1-".
  const bool northAmerican =
      number.size() == 12 && number[3] == '-' && number[7] == '-' &&
      std::all_of(number.begin(), number.end(),
                  [](char c) { return c == '-' || std::isdigit(static_cast<unsigned char>(c)); });
  if (northAmerican) {
    line.phone = "1-" + number;
  } else {
    line.phone = std::string(kUnpublished);
    line.keyword = "Pvt";
    notes.push_back("The BBS number '" + number +
                    "' is not in the form 123-456-7890: the line is Pvt and unpublished.");
  }
  // The modem speed: its first number.
  std::uint32_t speed = 0;
  // Digits are gathered, commas and periods skipped, and the first other character after a digit
  // ends the number: "28,800 bps" gives 28800. Past a million no more digits are added, so the
  // value cannot overflow.
  for (const char c : speedAnswer) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      if (speed < 1000000) speed = speed * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c == ',' || c == '.') {
      continue;
    } else if (speed) {
      break;
    }
  }
  line.speed = kBaudRates.front();
  // The line's speed is the highest listed rate not above the answer and never above 9600: 2400
  // stays 2400, 14400 gives 9600, and 0 gives 300.
  for (const std::uint32_t rate : kBaudRates) {
    if (rate <= std::min<std::uint32_t>(speed, 9600)) line.speed = rate;
  }
  if (speed < 300) notes.push_back("The modem speed '" + speedAnswer + "' gives no speed: 300 stands in.");
  // At most one of V34, V32B and V32 is set, the fastest that matches; 28800 or more by number, or
  // the standard named in the answers.
  if (speed >= 28800 || Says(modem, "v.34") || Says(modem, "v34")) {
    line.flags.push_back("V34");
  } else if (speed == 14400 || Says(modem, "v.32bis") || Says(modem, "v32b")) {
    line.flags.push_back("V32B");
  } else if (speed == 9600 || Says(modem, "v.32") || Says(modem, "v32")) {
    line.flags.push_back("V32");
  }
  if (Says(modem, "v.42bis") || Says(modem, "v42b")) line.flags.push_back("V42B");
  if (Says(mailer, "binkd") || Says(mailer, "binkp")) line.flags.push_back("IBN");
  notes.push_back("Other flags (CM, XA, INA:host ...) are left for the coordinator.");
  return line;
}

}  // namespace appgen::inbox
