#include "hosts/door/drop_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/options.h"

namespace appgen {

namespace {

// DOOR32.SYS counts minutes in line 9, but some packages write seconds there: no
// session is longer than a day in minutes.
constexpr int kLongestMinutes = 1440;
// Link rates believed: from a slow modem to a fast network.
constexpr int kSlowestLink = 300;
constexpr int kFastestLink = 100000000;
// More minutes than this (some packages write 32767 or more for "no limit") count as
// this many, so that the seconds stay a number.
constexpr int kMostMinutes = 1000000;

// Node numbers a BBS gives (0 for a local login).
constexpr int kMostNode = 65535;
// Drop files are a few hundred bytes; a larger file is no drop file.
constexpr std::size_t kMostDropFileBytes = 64 * 1024;
// How much of a drop file's line a message quotes.
constexpr std::size_t kMostQuotedBytes = 40;

int MinutesToSeconds(int minutes) {
  return std::min(minutes, kMostMinutes) * 60;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::vector<std::string> SplitLines(std::string_view text) {
  // A DOS end-of-file mark ends the text.
  if (const std::size_t eof = text.find('\x1a'); eof != std::string_view::npos)
    text = text.substr(0, eof);
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

class Lines {
 public:
  Lines(std::vector<std::string> lines, std::string_view fileName, std::size_t needed)
      : lines_(std::move(lines)), fileName_(Quoted(fileName, kMostQuotedBytes)) {
    if (lines_.size() < needed) {
      throw DropFileError("The drop file " + fileName_ + " is too short: it has " +
                          std::to_string(lines_.size()) + " lines where " +
                          std::to_string(needed) + " are needed.");
    }
  }

  // Line `number`, counted from 1.
  std::string_view Text(std::size_t number) const { return Trim(lines_[number - 1]); }

  std::optional<int> MaybeNumber(std::size_t number) const {
    const std::string_view text = Text(number);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
  }

  int Number(std::size_t number, std::string_view what) const {
    const std::optional<int> value = MaybeNumber(number);
    if (!value || *value < 0) Garbled(number, what);
    return *value;
  }

  [[noreturn]] void Garbled(std::size_t number, std::string_view what) const {
    throw DropFileError("Line " + std::to_string(number) + " of the drop file " + fileName_ +
                        " should hold " + std::string(what) + " but reads \"" +
                        Quoted(Text(number), kMostQuotedBytes) + "\".");
  }

  int Node(std::size_t number) const {
    const int node = Number(number, "the node number");
    if (node > kMostNode) {
      throw DropFileError("Line " + std::to_string(number) + " of the drop file " + fileName_ +
                          " gives node " + std::to_string(node) + ", which is not a node (0 to " +
                          std::to_string(kMostNode) + ").");
    }
    return node;
  }

  std::size_t Count() const { return lines_.size(); }

  // A link rate at the start of line `number` ("38400", "38400 BAUD,N,8,1"), 0 when there
  // is none or it is not believable: a rate is a hint, never a reason to refuse the call.
  int BitsPerSecond(std::size_t number) const {
    const std::string_view text = Text(number);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end == text.data()) return 0;
    return value >= kSlowestLink && value <= kFastestLink ? value : 0;
  }

 private:
  std::vector<std::string> lines_;
  std::string fileName_;
};

DropFile ParseDoor32(const Lines& lines) {
  DropFile drop;
  drop.format = DropFormat::Door32Sys;
  switch (lines.Number(1, "the comm type (0 or 2)")) {
    case 0:
      drop.channel = DoorChannel::Stdio;
      break;
    case 2:
      drop.channel = DoorChannel::Socket;
      drop.socket = lines.Number(2, "the socket's handle");
      break;
    default:
      lines.Garbled(1, "the comm type (0 standard input and output, 2 a telnet socket)");
  }
  drop.bitsPerSecond = lines.BitsPerSecond(3);
  drop.realName = lines.Text(6);
  drop.alias = lines.Text(7);
  const int left = lines.Number(9, "the minutes left");
  drop.secondsLeft = left > kLongestMinutes ? left : MinutesToSeconds(left);
  const int emulation = lines.Number(10, "the emulation (0-4)");
  if (emulation > 4) lines.Garbled(10, "the emulation (0-4)");
  drop.plainAscii = emulation == 0;
  drop.node = lines.Node(11);
  return drop;
}

DropFile ParseDoorSys(const Lines& lines) {
  DropFile drop;
  drop.format = DropFormat::DoorSys;
  const std::string port = Lower(lines.Text(1));
  if (!port.starts_with("com")) lines.Garbled(1, "the port (COM0: for a local caller)");
  drop.bitsPerSecond = lines.BitsPerSecond(2);
  drop.node = lines.Node(4);
  drop.realName = lines.Text(10);
  // Seconds are more exact than minutes; some packages leave one of them empty.
  if (const std::optional<int> seconds = lines.MaybeNumber(18); seconds && *seconds >= 0) {
    drop.secondsLeft = *seconds;
  } else {
    drop.secondsLeft = MinutesToSeconds(lines.Number(19, "the minutes left"));
  }
  const std::string graphics = Lower(lines.Text(20));
  if (graphics == "ng") {
    drop.plainAscii = true;
  } else if (graphics != "gr") {
    lines.Garbled(20, "GR or NG");
  }
  drop.rows = std::max(lines.MaybeNumber(21).value_or(0), 0);  // unknown when not a size
  // The alias is in the 52-line layout only; the 31-line one has blanks there.
  drop.alias = lines.Count() >= 36 && !lines.Text(36).empty() ? std::string(lines.Text(36))
                                                              : drop.realName;
  return drop;
}

DropFile ParseDorInfo(const Lines& lines, std::string_view fileName) {
  DropFile drop;
  drop.format = DropFormat::DorInfo;
  // DORINFOn.DEF: n is the node, 1-9 or a letter from A for node 10 on; DORINFO.DEF node 1.
  const std::string name = Lower(fileName);
  const std::string_view n = std::string_view(name).substr(7, name.size() - 7 - 4);
  int node = 1;
  if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') {
    node = 10 + (n[0] - 'a');
  } else if (!n.empty()) {
    // Digits only: no sign, so never a negative node.
    const bool digits = std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
    const auto [end, error] = std::from_chars(n.data(), n.data() + n.size(), node);
    if (!digits || error != std::errc{} || end != n.data() + n.size())
      throw DropFileError("The drop file name " + Quoted(fileName, kMostQuotedBytes) +
                          " does not say a node number.");
  }
  drop.node = node;
  const std::string first(lines.Text(7));
  const std::string last(lines.Text(8));
  drop.realName = last.empty() ? first : first + " " + last;
  drop.alias = drop.realName;
  drop.bitsPerSecond = lines.BitsPerSecond(5);
  const int graphics = lines.Number(10, "the graphics mode (0 or 1)");
  drop.plainAscii = graphics == 0;
  drop.secondsLeft = MinutesToSeconds(lines.Number(12, "the minutes left"));
  return drop;
}

}  // namespace

std::optional<DropFormat> DropFormatOf(std::string_view fileName) {
  const std::string name = Lower(fileName);
  if (name == "door32.sys") return DropFormat::Door32Sys;
  if (name == "door.sys") return DropFormat::DoorSys;
  if (name.starts_with("dorinfo") && name.ends_with(".def") && name.size() <= 7 + 3 + 4)
    return DropFormat::DorInfo;
  return std::nullopt;
}

DropFile ParseDropFile(DropFormat format, std::string_view text, std::string_view fileName) {
  std::vector<std::string> split = SplitLines(text);
  for (const std::string& line : split) {
    if (line.find('\0') != std::string::npos)
      throw DropFileError("The drop file " + Quoted(fileName, kMostQuotedBytes) + " is not a text file.");
  }
  switch (format) {
    case DropFormat::Door32Sys:
      return ParseDoor32(Lines(std::move(split), fileName, 11));
    case DropFormat::DoorSys:
      return ParseDoorSys(Lines(std::move(split), fileName, 31));
    case DropFormat::DorInfo:
      return ParseDorInfo(Lines(std::move(split), fileName, 12), fileName);
  }
  throw DropFileError("Unknown drop file format.");
}

DropFile ReadDropFile(const std::filesystem::path& path) {
  // Messages name the file, never the sysop's folders.
  const std::string fileName = path.filename().string();
  const std::string shown = Quoted(fileName, kMostQuotedBytes);
  const std::optional<DropFormat> format = DropFormatOf(fileName);
  if (!format) {
    throw DropFileError("The drop file " + shown +
                        " is none of DOOR32.SYS, DOOR.SYS or DORINFOn.DEF.");
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error))
    throw DropFileError("The drop file " + shown + " is missing.");
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (fd >= 0) ::close(fd);
    throw DropFileError("The drop file " + shown + " cannot be read.");
  }
  // Read up to one byte past the bound: a file that has it is too large.
  std::string text(kMostDropFileBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      throw DropFileError("The drop file " + shown + " cannot be read.");
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (filled > kMostDropFileBytes) {
    throw DropFileError("The drop file " + shown + " is larger than " +
                        std::to_string(kMostDropFileBytes / 1024) + " KB, which no drop file is.");
  }
  text.resize(filled);
  return ParseDropFile(*format, text, fileName);
}

}  // namespace appgen
