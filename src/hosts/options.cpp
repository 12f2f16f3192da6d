/*
 * Parses the command line into Options and makes outside text fit to quote in messages.
 * ParseOptions walks the arguments once. Small lambdas take the value after an option, and on a
 * bad value they set `problem` and return nothing. The flags doorOption and netmailOption note
 * options that need --door or --netmail/--outbound; those needs and the front-end combinations are
 * checked after the loop. Printable writes control bytes, stray non-UTF-8 bytes, C1 controls,
 * backslashes and direction-changing characters as \xHH escapes, and Quoted also shortens the
 * text.
 */
#include "hosts/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace appgen {

// Shown for --help; every option it lists is one that ParseOptions accepts.
const char* const kUsage = R"(Usage: appgen [OPTION]...
The CorvoNet application generator. It reads its data files (corvo.dat corvo.pal
broadway.fnt computer.fnt corvo.txt bases.txt) from the current folder, each one that
is there, and the others from its installed copy (see --version). A completed
application is saved in the current folder, named after the BBS's telephone number.

With no option it opens a window when a display is available, else it runs in the
terminal.

Options:
  --window          run in a window (fails when no display can be opened)
  --integer-scale   in the window, scale by whole numbers only
  --verbose         in the window, say on standard error how it draws and, at the
                    end, how late its frames reached the screen; at the end of a
                    run, name each application saved
  --terminal        run in this terminal (also over SSH)
  --cp437           in the terminal, send code page 437 bytes instead of UTF-8; the
                    terminal must show bytes 80h-9Fh as letters, not act on them as
                    controls (on the Linux console, TERM=linux, these letters go
                    without their accents: 82h as e)
  --plain           in the terminal or as a door, run as a plain text dialogue
                    (no colours, no cursor moves, lines of up to 79 characters):
                    for a screen reader, a braille display or a terminal without
                    ANSI; also where TERM is dumb
  --script FILE     run against a key script (no real time) and write its snapshots
  --folder DIR      work in DIR, made first when missing (~/ is the home folder)
  --door DROPFILE   run as a BBS door for one caller, on standard input and
                    output or the socket the drop file names (DOOR32.SYS,
                    DOOR.SYS or DORINFOn.DEF); see docs/door.md
  --socket FD       door: talk to the caller on this inherited socket
  --telnet on|off   door: telnet on the socket (on unless turned off)
  --charset cp437|utf8  door: what the caller's terminal takes (cp437)
  --rows N          door: the caller's screen rows, when nothing else tells
  --minutes N       door: minutes the caller has left, instead of the drop file's
  --idle MINUTES    door: end the call after this long without a key (5)
  --log FILE        door: the session log (appgen-door.log), a regular file; a
                    symbolic link is followed only when named here
  --netmail DIR     after the program has ended, send each saved application to
                    the network's coordinator as a netmail message in DIR, the
                    tosser's netmail folder (*.MSG)
  --outbound DIR    the same as a packet in DIR, the mailer's outbound
                    (BinkleyTerm style), for a system without a tosser
  --coordinator ADDR  the coordinator's address, zone:net/node[.point]
                    (default from netmail.cfg, read like the data files)
  --coordinator-name NAME  the coordinator's name (default from netmail.cfg,
                    else Coordinator)
  --from ADDR       the sender's address, when answer 10 is not it; as a door,
                    the hub's own address (needed there)
  --attach          send the saved file along as a file attach
  --help            show this help and end
  --version         show the version and end

Key script: one step a line; a line starting with # is a comment.
  key NAME...     Esc Enter Up Down Left Right Home End PgUp PgDn Backspace Tab
                  Space F1-F10 KP0-KP9 Ctrl+M Ctrl+A-Z Ctrl+Break, a letter or digit
  text TEXT       type the rest of the line (UTF-8, mapped to code page 437)
  wait MS         let MS milliseconds of emulated time pass
  snap FILE       write a snapshot: .txt characters, .bin raw cells, .png picture;
                  a FILE that exists (and was not written by this run) is a mistake
                  in the script: a snapshot never replaces anyone's file
Keys are typed as the keyboard buffer has room; a key or snap step waits until the
program has taken the keys typed before it, while a wait starts at once.
When the script has run out and the program waits for a key, the run ends with
exit code 124; otherwise the exit code is the program's.

Exit codes: 0 normal end, 1 document missing, 255 Ctrl+Break, 2-101 a run-time
error (its DOS error number, also written to standard error), 2 as well for a
mistake in the options or the key script. As a door, also: 2 for a drop file or
channel that cannot be used, 110 the caller's time ran out, 111 no key for the
idle time, 129 the caller hung up, 128+N ended by signal N; a door writes
nothing to standard error (its log tells instead).
)";

namespace {

// Bounds of the door's numbers: descriptors, screen rows (a BBS terminal has at most 255),
// minutes (a million is "no limit").
constexpr int kMostDescriptor = 1 << 20;
// The same as the drop file's bound on minutes, so --minutes and a drop file agree on "no limit".
constexpr int kMostRows = 255;
constexpr int kMostMinutes = 1000000;

// The length of the well-formed UTF-8 character at text[i] (2-4), or 0 for none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  // Lead bytes F0-F4 start four bytes, E0-EF three and C2-DF two. Bytes 80h-C1h give 0, and
  // F5h-FFh reach the byte > 0xF4 test below.
  const std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
  // A sequence cut off at the end of the text counts as no character.
  if (length == 0 || byte > 0xF4 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    // Each continuation byte must be 10xxxxxx.
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The code point of the UTF-8 character of `length` bytes at `i`.
char32_t CodePoint(std::string_view text, std::size_t i, std::size_t length) {
  // The payload bits of the lead byte, by length. For C3 A9, C3 & 1F = 3 and (3 << 6) | 29h = E9h
  // (é).
  constexpr std::array<unsigned, 5> kLeadBits = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t point = static_cast<unsigned char>(text[i]) & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k) point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  return point;
}

// Characters that show nothing yet change how the text around them reads: the marks
// and overrides of writing direction (U+202E turns the rest of a line round), the
// separators some viewers take for a line's end, and the zero-width ones.
bool Invisible(char32_t point) {
  // U+061C is the Arabic letter mark; U+200B-200F are the zero-width marks, LRM and RLM;
  // U+2028-202E are the line and paragraph separators and the embeddings and overrides;
  // U+2060-206F hold the word joiner and the isolates; U+FEFF is the zero-width no-break space.
  constexpr std::array<std::pair<char32_t, char32_t>, 5> kRanges = {{
      {0x061C, 0x061C}, {0x200B, 0x200F}, {0x2028, 0x202E}, {0x2060, 0x206F}, {0xFEFF, 0xFEFF}}};
  return std::any_of(kRanges.begin(), kRanges.end(),
                     [point](const auto& range) { return point >= range.first && point <= range.second; });
}

// The whole text must be the number: "", " 5", "+5" and "5x" fail, as does anything that overflows
// int. A "-3" parses, then fails when lowest is 0 or more.
std::optional<int> Count(const std::string& text, int lowest, int highest) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < lowest ||
      value > highest)
    return std::nullopt;
  return value;
}

}  // namespace

std::string Quoted(std::string_view text, std::size_t mostBytes) {
  // The cut comes before escaping, so the result can exceed mostBytes (one escaped byte is four
  // characters). A cut inside a UTF-8 character leaves its first bytes incomplete, so they show as
  // escapes.
  if (text.size() <= mostBytes) return Printable(text);
  return Printable(text.substr(0, mostBytes)) + "...";
}

std::string Printable(std::string_view text) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  const auto escape = [&](unsigned char byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // In ASCII only controls, DEL and the backslash are escaped.
    if (byte < 0x80) {
      // The backslash too, so that a typed "\\x22" cannot pass for an escaped byte.
      if (byte < 0x20 || byte == 0x7F || byte == '\\') escape(byte);
      else out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t length = Utf8Length(text, i);
    // U+0080-009F in UTF-8 are C2 80 to C2 9F.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (length == 0 || c1) {
      // A byte that is no character of its own (raw 80h-9Fh is a C1 control to a
      // terminal without UTF-8), or a UTF-8 C1 control: shown as its last byte.
      escape(static_cast<unsigned char>(text[i + (c1 ? 1 : 0)]));
      i += c1 ? 2 : 1;
      continue;
    }
    // Escaped byte by byte: U+202E shows as "\xe2\x80\xae".
    if (Invisible(CodePoint(text, i, length))) {
      for (std::size_t k = 0; k < length; ++k) escape(static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Stops at the first mistake, with `problem` saying what it is. A repeated option keeps its last
// value, except that two different front-ends are refused.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& problem) {
  Options options;
  bool doorOption = false;
  // The value after `arg`; nothing (and `problem` set) when it is missing.
  const auto value = [&](std::size_t& i, const char* what) -> std::optional<std::string> {
    if (i + 1 >= args.size()) {
      problem = "'" + args[i] + "' needs " + what;
      return std::nullopt;
    }
    return args[++i];
  };
  bool netmailOption = false;
  const auto address = [&](std::size_t& i) -> std::optional<FtnAddress> {
    // `arg` is taken before value() moves `i` on, because args[i] is then the value.
    const std::string& arg = args[i];
    const auto text = value(i, "an address");
    if (!text) return std::nullopt;
    netmailOption = true;
    std::string why;
    auto parsed = ParseFtnAddress(*text, why);
    if (!parsed) {
      problem = "'" + arg + "' needs an address zone:net/node[.point], e.g. 1:2/3, and '" +
                Printable(*text) + "' is not one: " + why;
    }
    return parsed;
  };
  // An empty folder is refused, because an empty netmailFolder or outboundFolder means the option
  // was not given.
  const auto folder = [&](std::size_t& i) -> std::optional<std::string> {
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      problem = "'" + args[i] + "' needs a folder name";
      return std::nullopt;
    }
    return args[++i];
  };
  const auto number = [&](std::size_t& i, int lowest, int highest) -> std::optional<int> {
    const std::string& arg = args[i];
    const auto text = value(i, "a number");
    if (!text) return std::nullopt;
    const auto n = Count(*text, lowest, highest);
    if (!n) {
      problem = "'" + arg + "' needs a number from " + std::to_string(lowest) + " to " +
                std::to_string(highest);
    }
    // Set only once a value was there; every caller of this lambda is a door option.
    doorOption = true;
    return n;
  };
  const auto choice = [&](std::size_t& i, const char* first,
                          const char* second) -> std::optional<bool> {
    const std::string& arg = args[i];
    const auto text = value(i, "a value");
    if (!text) return std::nullopt;
    doorOption = true;
    // True for the first word and false for the second; any other word is refused.
    if (*text == first) return true;
    if (*text == second) return false;
    problem = "'" + arg + "' takes " + first + " or " + second;
    return std::nullopt;
  };
  const auto choose = [&](FrontEnd frontEnd, const std::string& arg) {
    // Automatic is the default; repeating the same front-end, as in "--window --window", passes.
    if (options.frontEnd != FrontEnd::Automatic && options.frontEnd != frontEnd) {
      problem = "'" + Printable(arg) + "' cannot be combined with another front-end";
      return false;
    }
    options.frontEnd = frontEnd;
    return true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      // Neither ends the parse: an unknown option after --help is still a mistake.
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--window") {
      if (!choose(FrontEnd::Window, arg)) return std::nullopt;
    } else if (arg == "--terminal") {
      if (!choose(FrontEnd::Terminal, arg)) return std::nullopt;
    } else if (arg == "--script") {
      // Checked before choose() so that a missing name is reported as such rather than as a
      // front-end clash.
      if (i + 1 >= args.size()) {
        problem = "'--script' needs a file name";
        return std::nullopt;
      }
      if (!choose(FrontEnd::Script, arg)) return std::nullopt;
      options.scriptFile = args[++i];
    } else if (arg == "--folder") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        problem = "'--folder' needs a folder name";
        return std::nullopt;
      }
      options.folder = args[++i];
    } else if (arg == "--door") {
      const auto file = value(i, "a drop file");
      // The missing value is reported before any front-end clash.
      if (!file || !choose(FrontEnd::Door, arg)) return std::nullopt;
      options.door.dropFile = *file;
    } else if (arg == "--socket") {
      options.door.socket = number(i, 0, kMostDescriptor);
      if (!options.door.socket) return std::nullopt;
    } else if (arg == "--telnet") {
      options.door.telnet = choice(i, "on", "off");
      if (!options.door.telnet) return std::nullopt;
    } else if (arg == "--charset") {
      const auto cp437 = choice(i, "cp437", "utf8");
      if (!cp437) return std::nullopt;
      // choice() gives true for cp437, so utf8 is its opposite.
      options.door.utf8 = !*cp437;
    } else if (arg == "--rows") {
      options.door.rows = number(i, 1, kMostRows);
      if (!options.door.rows) return std::nullopt;
    } else if (arg == "--minutes") {
      options.door.minutes = number(i, 1, kMostMinutes);
      if (!options.door.minutes) return std::nullopt;
    } else if (arg == "--idle") {
      const auto idle = number(i, 1, kMostMinutes);
      if (!idle) return std::nullopt;
      options.door.idleMinutes = *idle;
    } else if (arg == "--log") {
      const auto file = value(i, "a file name");
      if (!file) return std::nullopt;
      options.door.logFile = *file;
      // Records that the user named the log.
      options.door.logNamed = true;
      doorOption = true;
    } else if (arg == "--netmail") {
      const auto dir = folder(i);
      if (!dir) return std::nullopt;
      options.netmail.netmailFolder = *dir;
    } else if (arg == "--outbound") {
      const auto dir = folder(i);
      if (!dir) return std::nullopt;
      options.netmail.outboundFolder = *dir;
    } else if (arg == "--coordinator") {
      options.netmail.coordinator = address(i);
      if (!options.netmail.coordinator) return std::nullopt;
    } else if (arg == "--from") {
      options.netmail.from = address(i);
      if (!options.netmail.from) return std::nullopt;
    } else if (arg == "--coordinator-name") {
      const auto name = value(i, "a name");
      if (!name) return std::nullopt;
      // NameProblem gives an empty string for a name it accepts.
      if (const std::string why = NameProblem(*name); !why.empty()) {
        problem = "'--coordinator-name': " + why;
        return std::nullopt;
      }
      options.netmail.coordinatorName = *name;
      netmailOption = true;
    } else if (arg == "--attach") {
      options.netmail.attach = true;
      netmailOption = true;
    } else if (arg == "--integer-scale") {
      options.integerScale = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--plain") {
      options.plain = true;
    } else if (arg == "--cp437") {
      options.cp437Output = true;
    } else {
      problem = "unknown option '" + Printable(arg) + "'";
      return std::nullopt;
    }
  }
  if (options.plain && (options.frontEnd == FrontEnd::Window || options.frontEnd == FrontEnd::Script)) {
    problem = "'--plain' goes with --terminal or --door";
    return std::nullopt;
  }
  // --plain on its own picks the terminal; with --door it keeps Door.
  if (options.plain && options.frontEnd == FrontEnd::Automatic) options.frontEnd = FrontEnd::Terminal;
  // --help or --version excuses a stray door option, so "--help --socket 3" parses.
  if (doorOption && options.frontEnd != FrontEnd::Door && !options.help && !options.version) {
    problem = "the options --socket, --telnet, --charset, --rows, --minutes, --idle and --log "
              "go with --door";
    return std::nullopt;
  }
  // Netmail settings are refused unless Options::netmail.Wanted() holds, again excused by --help
  // or --version.
  if (netmailOption && !options.netmail.Wanted() && !options.help && !options.version) {
    problem = "the options --coordinator, --coordinator-name, --from and --attach go with "
              "--netmail or --outbound";
    return std::nullopt;
  }
  // Only one way of sending is taken: the two folders exclude each other.
  if (!options.netmail.netmailFolder.empty() && !options.netmail.outboundFolder.empty()) {
    problem = "--netmail and --outbound cannot be combined: choose the tosser's netmail "
              "folder or the mailer's outbound";
    return std::nullopt;
  }
  return options;
}

}  // namespace appgen
