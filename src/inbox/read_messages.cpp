/*
 * Prints the messages of a netmail folder, a single stored message or a JAM area as terminal-safe
 * UTF-8, each with a header block and its body. RunRead works out what the operand names and hands
 * it to a Reader. The Reader fills one Printed record per message from either store, and Print
 * turns that record into text. PrintableText and AppendShown convert each field through the
 * character set named by the message's CHRS kludge. Every file that cannot be read or parsed is
 * reported as one sentence and marks the run as failed, and the rest are still printed.
 */
#include "inbox/read_messages.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <optional>

#include "files/bounded_read.h"
#include "netmail/address.h"
#include "netmail/jam_area.h"
#include "netmail/message.h"
#include "pc/cp437.h"

namespace appgen::inbox {

namespace {

namespace fs = std::filesystem;

constexpr const char* kReadUsage = "Usage: appgen-inbox read FOLDER [--kludges]\n";

// One message as printed, whichever store it came from; names, subject and text still
// in the message's own bytes.
struct Printed {
  std::string title;  // "3.msg", "netmail #1"
  std::string fromName;
  std::string fromAddress;
  std::string toName;
  std::string toAddress;
  std::string subject;
  std::string date;
  std::vector<std::string> kludges;  // without the leading 01h
  std::string body;                  // lines ended by CR
};

// A stored message is a few kilobytes; a JAM area's files hold a whole area.
constexpr std::size_t kMostStoredMessage = 16u << 20;
// 16 MiB for a single .msg file and 256 MiB for each JAM file. Larger files are refused before
// they are read.
constexpr std::size_t kMostJamFile = 256u << 20;

// A file from outside, whole: only a regular file, never waiting on its open; nothing,
// with `problem` set, when it cannot be read.
std::optional<std::string> ReadWhole(const fs::path& file, std::size_t most, std::string& problem) {
  try {
    // ReadBoundedFile returns nothing only for a missing file, so that case is reported here. Its
    // other failures arrive as BoundedReadError and are reported by that error's own text.
    if (auto bytes = ReadBoundedFile(file.string(), most)) return bytes;
    problem = file.string() + " does not exist.";
  } catch (const BoundedReadError& error) {
    problem = error.what();
  }
  return std::nullopt;
}

// A code point shown on a terminal: controls as code page 437's glyph for them (or the
// replacement character), so that no byte of a message can steer the terminal.
void AppendShown(std::string& out, char32_t c) {
  if (c == U'\t') {
    out += '\t';
  } else if (c < 0x20 || c == 0x7F) {
    // C0 controls and DEL are shown as the code page 437 glyph at their own index, so a byte like
    // ESC reaches the terminal as a visible character and never as an escape.
    AppendUtf8(out, kCp437Glyphs[c]);
  } else if (c >= 0x80 && c < 0xA0) {
    // C1 controls (80h–9Fh) have no glyph of their own, so each becomes U+FFFD.
    AppendUtf8(out, U'\uFFFD');
  } else {
    AppendUtf8(out, c);
  }
}

// A message's text split into its kludge lines and its body.
void SplitKludges(std::string_view text, Printed& message) {
  // Splits on CR. For "\x01MSGID: 1:2/3 1\rHello\r", kludges gets "MSGID: 1:2/3 1" and body gets
  // "Hello\r". A last piece with no CR after it is added without one. When `end` reaches the size,
  // `at` moves past it and the loop stops.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with('\x01')) {
      message.kludges.emplace_back(line.substr(1));
    } else {
      message.body.append(line);
      if (end < text.size()) message.body += '\r';
    }
    at = end + 1;
  }
}

std::string JamDate(std::time_t written) {
  // JAM counts the writer's local time as seconds since 1970: shown as it was counted.
  std::tm when{};
  // gmtime_r breaks the count down without shifting it by this machine's zone. That keeps the
  // writer's local clock. A time it cannot convert leaves the date empty.
  if (!gmtime_r(&written, &when)) return {};
  return FtnDate(when);
}

void Print(const Printed& message, bool withKludges, std::ostream& out) {
  // The whole message, header included, is decoded in the charset of its first CHRS kludge. Header
  // fields are converted without `lines`, so a CR in a subject shows as a glyph and does not break
  // the header layout.
  const Charset charset = CharsetOfKludges(message.kludges);
  const auto field = [&](std::string_view bytes) { return PrintableText(bytes, charset, false); };
  const auto who = [&](const std::string& name, const std::string& address) {
    return field(name) + (address.empty() ? "" : ", " + field(address));
  };
  out << "== " << field(message.title) << " ==\n"
      << "From:    " << who(message.fromName, message.fromAddress) << '\n'
      << "To:      " << who(message.toName, message.toAddress) << '\n'
      << "Subject: " << field(message.subject) << '\n'
      << "Date:    " << field(message.date) << '\n';
  if (withKludges) {
    for (const std::string& kludge : message.kludges) out << "^A" << field(kludge) << '\n';
  }
  out << '\n' << PrintableText(message.body, charset, true);
  // Ends a body that has no final line end with a newline. The '\n' after it always leaves a blank
  // line between messages.
  if (!message.body.empty() && !message.body.ends_with('\r') && !message.body.ends_with('\n')) out << '\n';
  out << '\n';
}

// A stored message's number from its file name ("12.msg"), if it is one.
std::optional<unsigned long> MessageNumber(const fs::path& file) {
  const std::string name = file.filename().string();
  // A length from 5 to 14 leaves a stem of 1 to 10 characters before a 4-character extension. For
  // example, "12.MSG" gives the extension ".msg" after lowercasing and the stem "12", so the
  // number is 12.
  if (name.size() < 5 || name.size() > 14) return std::nullopt;
  std::string stem = name.substr(0, name.size() - 4);
  std::string extension = name.substr(name.size() - 4);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".msg" || stem.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoul(stem);
}

class Reader {
 public:
  Reader(bool withKludges, std::ostream& out, std::ostream& errors)
      : withKludges_(withKludges), out_(out), errors_(errors) {}

  // The stored messages of a netmail folder, by number; a tosser's high-water mark is
  // not a message.
  void NetmailFolder(const std::vector<fs::path>& files) {
    // Only names MessageNumber accepts are kept. Sorting by number puts 2.msg before 10.msg, which
    // a sort by name would not.
    std::vector<std::pair<unsigned long, fs::path>> numbered;
    for (const fs::path& file : files) {
      if (const auto number = MessageNumber(file)) numbered.emplace_back(*number, file);
    }
    std::sort(numbered.begin(), numbered.end());
    for (const auto& [number, file] : numbered) {
      std::string problem;
      const auto bytes = ReadWhole(file, kMostStoredMessage, problem);
      // A file that cannot be read or parsed is reported and skipped, and the remaining files are
      // still printed.
      if (!bytes) {
        Problem(problem);
        continue;
      }
      const auto stored = ReadStoredMessage(*bytes, problem);
      if (!stored) {
        Problem(file.string() + " is not a stored message: " + problem);
        continue;
      }
      // An empty message with this subject is a tosser's high-water mark. It is neither printed
      // nor counted.
      if (stored->text.empty() && stored->subject == "HighWater mark") continue;
      Printed message;
      message.title = file.filename().string();
      message.fromName = stored->fromName;
      message.fromAddress = FormatFtnAddress(stored->from);
      message.toName = stored->toName;
      message.toAddress = FormatFtnAddress(stored->to);
      message.subject = stored->subject;
      message.date = stored->date;
      SplitKludges(stored->text, message);
      Print(message, withKludges_, out_);
      ++shown_;
    }
  }

  // One JAM area, named by its base path ("…/netmail" for netmail.jhr and netmail.jdt).
  void JamArea(const fs::path& base) {
    const fs::path headersFile = fs::path(base.string() + ".jhr");
    const fs::path textsFile = fs::path(base.string() + ".jdt");
    std::string problem;
    const auto headers = ReadWhole(headersFile, kMostJamFile, problem);
    // The text file is read only when the header file was read, so `problem` holds the first
    // failure.
    const auto texts = headers ? ReadWhole(textsFile, kMostJamFile, problem) : std::nullopt;
    if (!headers || !texts) {
      Problem("The JAM area " + base.string() + " cannot be read: " + problem);
      return;
    }
    const appgen::JamArea area = ReadJamArea(*headers, *texts);
    // Faults ReadJamArea found are reported and mark the run as failed. The messages it did read
    // are still printed.
    for (const std::string& fault : area.problems) Problem(headersFile.string() + ": " + fault);
    for (const JamMessage& jam : area.messages) {
      Printed message;
      message.title = base.filename().string() + " #" + std::to_string(jam.number);
      message.fromName = jam.fromName;
      message.fromAddress = jam.fromAddress;
      message.toName = jam.toName;
      message.toAddress = jam.toAddress;
      message.subject = jam.subject;
      message.date = JamDate(jam.written);
      message.kludges = jam.kludges;
      message.body = jam.text;
      Print(message, withKludges_, out_);
      ++shown_;
    }
  }

  // Each sentence sets failed_, and that makes RunRead return 1.
  void Problem(const std::string& sentence) {
    errors_ << "appgen-inbox: " << sentence << '\n';
    failed_ = true;
  }

  int shown() const { return shown_; }
  bool failed() const { return failed_; }

 private:
  bool withKludges_;
  std::ostream& out_;
  std::ostream& errors_;
  int shown_ = 0;
  bool failed_ = false;
};

// What a JAM area's file names: its base path, for "AREA.jhr", "AREA.jdt", "AREA.jdx"
// and "AREA.jlr".
std::optional<fs::path> JamBase(const fs::path& file) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".jhr" && extension != ".jdt" && extension != ".jdx" && extension != ".jlr") return std::nullopt;
  // Removes only the extension. For example, "/mail/netmail.JDT" becomes "/mail/netmail", which
  // JamArea extends to ".jhr" and ".jdt".
  return fs::path(file).replace_extension();
}

}  // namespace

Charset CharsetOfKludges(std::span<const std::string> kludges) {
  for (const std::string& kludge : kludges) {
    // Only the first CHRS kludge decides. For "CHRS:  utf-8 4", the leading blanks are dropped,
    // the name ends at the next space, and uppercasing gives "UTF-8", so the result is Utf8. Any
    // other name falls back to Cp437.
    if (!kludge.starts_with("CHRS:")) continue;
    std::string name = kludge.substr(5);
    name.erase(0, name.find_first_not_of(' '));
    name = name.substr(0, name.find(' '));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (name == "UTF-8" || name == "UTF8") return Charset::Utf8;
    if (name == "LATIN-1" || name == "ISO-8859-1") return Charset::Latin1;
    return Charset::Cp437;
  }
  return Charset::Cp437;
}

std::string PrintableText(std::string_view bytes, Charset charset, bool lines) {
  std::string out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char byte = bytes[at];
    if (lines && (byte == '\r' || byte == '\n')) {
      out += '\n';
      // A CR LF pair is consumed as one line end. A lone CR or a lone LF is one line end each, so
      // "a\r\nb\nc" gives three lines.
      at += (byte == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') ? 2 : 1;
      continue;
    }
    switch (charset) {
      case Charset::Utf8:
        // NextUtf8 moves `at` past the sequence it reads, which is the only way this branch
        // advances.
        AppendShown(out, NextUtf8(bytes, at));
        break;
      case Charset::Latin1:
        // In Latin-1 each byte is its own code point, so AppendShown handles the C0 and C1
        // controls.
        AppendShown(out, static_cast<unsigned char>(byte));
        ++at;
        break;
      case Charset::Cp437:
        if (byte == '\t') {
          out += '\t';
        } else {
          // Every code page 437 byte except tab is shown through the glyph table, controls
          // included.
          AppendUtf8(out, kCp437Glyphs[static_cast<unsigned char>(byte)]);
        }
        ++at;
        break;
    }
  }
  return out;
}

int RunRead(std::span<const std::string> arguments, std::ostream& out, std::ostream& errors) {
  bool withKludges = false;
  std::vector<std::string> operands;
  for (const std::string& argument : arguments) {
    if (argument == "--kludges") {
      withKludges = true;
    } else if (argument.starts_with("--")) {
      errors << "appgen-inbox: read: unknown option " << argument << ".\n" << kReadUsage;
      return 2;
    } else {
      operands.push_back(argument);
    }
  }
  // Any argument starting "--" other than --kludges is a usage error. Exactly one operand must
  // remain, else the exit code is 2.
  if (operands.size() != 1) {
    errors << "appgen-inbox: read takes one folder or JAM area.\n" << kReadUsage;
    return 2;
  }
  const fs::path named = operands.front();
  Reader reader(withKludges, out, errors);
  std::error_code error;
  // Tried in order: a folder, one N.msg file, one of a JAM area's files, and then a base name
  // whose .jhr exists. The error_code overloads keep a failing filesystem call from throwing.
  if (fs::is_directory(named, error)) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(named, error)) files.push_back(entry.path());
    if (error) {
      reader.Problem("The folder " + named.string() + " cannot be read.");
      return 1;
    }
    std::sort(files.begin(), files.end());
    // Every file in the folder is offered to NetmailFolder, which keeps only the N.msg ones. Then
    // each .jhr file found, in lowercase or uppercase, adds its JAM area.
    reader.NetmailFolder(files);
    for (const fs::path& file : files) {
      if (file.extension() == ".jhr" || file.extension() == ".JHR") reader.JamArea(fs::path(file).replace_extension());
    }
  } else if (MessageNumber(named) && fs::is_regular_file(named, error)) {
    reader.NetmailFolder({named});
  } else if (const auto base = JamBase(named); base && fs::exists(named, error)) {
    reader.JamArea(*base);
  } else if (fs::exists(fs::path(named.string() + ".jhr"), error)) {
    reader.JamArea(named);
  } else {
    reader.Problem(named.string() + " is neither a netmail folder nor a JAM area.");
    return 1;
  }
  // "No messages" is printed only when nothing was shown and nothing failed, so an unreadable
  // store never looks empty.
  if (reader.shown() == 0 && !reader.failed()) out << "No messages in " << named.string() << ".\n";
  return reader.failed() ? 1 : 0;
}

}  // namespace appgen::inbox
