/*
 * Finds the coordinator's replies among stored netmail messages and turns each into a ReplyText.
 * RepliesInFolder walks a folder for numbered .msg files, skips 1.msg, reads the rest in ascending
 * number order with a size cap, and keeps those addressed to the hub. ReplyInMessage keeps only
 * messages with a REPLY kludge. It converts each body line from CP437 to UTF-8 and picks out the
 * node number line and the nodelist line that follows its heading. IsoDate rewrites the FTS-0001
 * date and the TZUTC kludge as ISO 8601 text.
 */
#include "receive/replies.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "netmail/compose.h"
#include "pc/cp437.h"

namespace appgen {

namespace {

// Body markers: a line starting with kNodeLine carries the node address, and the line after a
// trimmed line equal to kNodelistLine is the nodelist entry.
constexpr std::string_view kNodeLine = "Your node number: ";
constexpr std::string_view kNodelistLine = "Your nodelist line:";
// A stored message larger than this is no reply of the coordinator's program.
constexpr std::uintmax_t kLargestMessage = 64 * 1024;

// Strips only spaces and tabs at both ends, not CR or other whitespace.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Parses the whole text as an int, so " 5" fails; the day field is trimmed first for that reason.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Accepts digits followed by ".msg" or ".MSG": "12.msg" gives 12, while "12.Msg" or "a.msg" give
// nothing; the size check ensures at least one digit.
std::optional<unsigned> MessageNumber(const std::string& name) {
  if (name.size() < 5 || !(name.ends_with(".msg") || name.ends_with(".MSG"))) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size() - 4, value);
  if (error != std::errc() || end != name.data() + name.size() - 4) return std::nullopt;
  return value;
}

// Zone, net, node and point must all match, so a point under the hub is not the hub.
bool SameNode(const FtnAddress& a, const FtnAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

}  // namespace

// The year "80" becomes 1980 and "79" becomes 2079, and a TZUTC of "-0500" appends "-05:00". Text
// that does not follow the fixed 19-character layout, or holds an impossible field, is returned
// unchanged.
std::string IsoDate(std::string_view ftnDate, std::string_view tzutc) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // "DD Mon YY  HH:MM:SS"
  if (ftnDate.size() != 19 || ftnDate[2] != ' ' || ftnDate[6] != ' ' || ftnDate.substr(9, 2) != "  " ||
      ftnDate[13] != ':' || ftnDate[16] != ':')
    return std::string(ftnDate);
  // Only the day may be space-padded; hour, minute, second and year must be two digits.
  const auto day = Number(Trimmed(ftnDate.substr(0, 2)));
  const auto year = Number(ftnDate.substr(7, 2));
  const auto hour = Number(ftnDate.substr(11, 2));
  const auto minute = Number(ftnDate.substr(14, 2));
  const auto second = Number(ftnDate.substr(17, 2));
  std::size_t month = 0;
  while (month < kMonths.size() && kMonths[month] != ftnDate.substr(3, 3)) ++month;
  // A seconds value of 60 is allowed, for a leap second; a month index of 12 means no name
  // matched.
  if (!day || !year || !hour || !minute || !second || month == kMonths.size() || *day < 1 || *day > 31 ||
      *hour > 23 || *minute > 59 || *second > 60)
    return std::string(ftnDate);
  // Two-digit years: 80-99 are 19xx (FTS-0001 dates begin then), the rest 20xx.
  const int fullYear = *year >= 80 ? 1900 + *year : 2000 + *year;
  std::array<char, 96> text{};  // room for any int the compiler can imagine
  // month + 1 gives 1 to 12; %02zu because `month` is a size_t.
  std::snprintf(text.data(), text.size(), "%04d-%02zu-%02dT%02d:%02d:%02d", fullYear, month + 1, *day, *hour,
                *minute, *second);
  std::string iso = text.data();
  // TZUTC: "0100", "-0500".
  std::string_view offset = tzutc;
  // Only "HHMM" or "-HHMM" is taken: "+0100" is five characters, so the date gets no offset.
  const bool west = offset.starts_with('-');
  if (west) offset.remove_prefix(1);
  if (offset.size() == 4 && Number(offset) && offset.find_first_not_of("0123456789") == std::string_view::npos)
    iso += std::string(west ? "-" : "+") + std::string(offset.substr(0, 2)) + ":" + std::string(offset.substr(2));
  return iso;
}

std::optional<ReplyText> ReplyInMessage(const StoredMessage& message) {
  // Only a message with a non-empty REPLY kludge counts as a reply; its value is kept as replyTo.
  const std::optional<std::string> replyTo = FindKludge(message.text, "REPLY");
  if (!replyTo || replyTo->empty()) return std::nullopt;
  ReplyText answer;
  answer.replyTo = *replyTo;
  answer.msgid = FindKludge(message.text, "MSGID").value_or("");
  // A missing TZUTC passes an empty offset, giving a date with no zone.
  answer.date = IsoDate(message.date, FindKludge(message.text, "TZUTC").value_or(""));
  answer.subject = Cp437ToUtf8(message.subject);
  const std::vector<std::string> lines = BodyLines(message.text);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Each body line is converted before the markers are matched, so the matching is done on UTF-8
    // text.
    const std::string line = Cp437ToUtf8(lines[k]);
    answer.text += line + '\n';
    if (line.starts_with(kNodeLine)) {
      std::string problem;
      const std::string_view node = Trimmed(std::string_view(line).substr(kNodeLine.size()));
      // The node is kept only if it parses as an FTN address; a later matching line replaces an
      // earlier one.
      if (ParseFtnAddress(node, problem)) answer.node = std::string(node);
    } else if (Trimmed(line) == kNodelistLine && k + 1 < lines.size()) {
      answer.nodelistLine = std::string(Trimmed(Cp437ToUtf8(lines[k + 1])));
    }
  }
  while (answer.text.ends_with("\n\n")) answer.text.pop_back();
  // A nodelist line without a node number is no acceptance.
  if (answer.node.empty()) answer.nodelistLine.clear();
  return answer;
}

namespace {

// Anything that is not a regular file, whose size is unknown, or that is over 64 KiB is skipped
// before reading; a parse failure also gives nothing, and its problem text is dropped.
std::optional<StoredMessage> ReadMessageFile(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size > kLargestMessage) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string problem;
  return ReadStoredMessage(bytes, problem);
}

}  // namespace

std::optional<ReplyText> ReplyInFile(const std::filesystem::path& file) {
  const std::optional<StoredMessage> message = ReadMessageFile(file);
  if (!message) return std::nullopt;
  auto answer = ReplyInMessage(*message);
  // `file` is set only on a reply, recording where it was read from.
  if (answer) answer->file = file;
  return answer;
}

std::vector<ReplyText> RepliesInFolder(const std::filesystem::path& folder, const FtnAddress& hub) {
  // The map orders messages by number, so replies come back in ascending message order, whatever
  // the directory order.
  std::map<unsigned, std::filesystem::path> messages;
  // directory_iterator without an error_code throws filesystem_error when the folder cannot be
  // opened.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto number = MessageNumber(entry.path().filename().string());
    // 1.msg is the tosser's high-water mark.
    if (number && *number > 1) messages.emplace(*number, entry.path());
  }
  std::vector<ReplyText> answers;
  for (const auto& [number, path] : messages) {
    const std::optional<StoredMessage> message = ReadMessageFile(path);
    // Messages that cannot be read, or are addressed to any other node, are passed over.
    if (!message || !SameNode(message->to, hub)) continue;
    if (auto answer = ReplyInMessage(*message)) {
      answer->file = path;
      answers.push_back(std::move(*answer));
    }
  }
  return answers;
}

}  // namespace appgen
