// The three drop-file formats as the BBS packages write them, and the broken ones.

#include "hosts/door/drop_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace appgen {
namespace {

// Each line gets the end after it, the last one too, so {"a", "b"} with "\r\n" gives "a\r\nb\r\n"
// and an empty list gives empty text.
std::string Join(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

const std::vector<std::string> kDoor32Stdio = {
    "0", "0", "38400", "Synchronet 3.20", "7", "Mary Raven", "Munin", "50", "47", "1", "3"};
const std::vector<std::string> kDoor32Socket = {
    "2", "5", "115200", "Maximus", "1", "Mary Raven", "Munin", "50", "2700", "1", "12"};

std::vector<std::string> DoorSys52() {
  std::vector<std::string> lines(52, "");
  lines[0] = "COM0:";
  lines[3] = "4";
  lines[9] = "Mary Raven";
  lines[17] = "1830";
  lines[18] = "30";
  lines[19] = "GR";
  lines[20] = "24";
  lines[35] = "Munin";
  return lines;
}

std::vector<std::string> DorInfo() {
  return {"Nevermore Online", "Edgar", "Poe", "COM0", "38400 BAUD,N,8,1", "0",
          "MARY", "RAVEN", "Chicago, IL", "1", "50", "20"};
}

// Only whole names count, in any case: "door32.sys.bak" and "chain.txt" are none, while
// "dorinfo12.def" and "dorinfo.def" both count as DORINFO.
TEST(DropFile, FormatsAreToldApartByTheirNamesInAnyCase) {
  const std::pair<const char*, std::optional<DropFormat>> cases[] = {
      {"DOOR32.SYS", DropFormat::Door32Sys}, {"door32.sys", DropFormat::Door32Sys},
      {"Door.Sys", DropFormat::DoorSys},     {"DORINFO1.DEF", DropFormat::DorInfo},
      {"dorinfo12.def", DropFormat::DorInfo}, {"dorinfo.def", DropFormat::DorInfo},
      {"chain.txt", std::nullopt},           {"door32.sys.bak", std::nullopt},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(DropFormatOf(name), format) << name;
}

TEST(DropFile, EachFormatWithEitherLineEnd) {
  struct Case {
    const char* name;
    DropFormat format;
    std::vector<std::string> lines;
    DropFile want;
  };
  std::vector<std::string> doorSys31 = DoorSys52();
  doorSys31.resize(31);
  doorSys31[17] = "";  // seconds left out: the minutes count
  std::vector<std::string> dorInfoNoLimit = DorInfo();
  dorInfoNoLimit[11] = "271001512";
  std::vector<std::string> doorSysBlank = doorSys31;
  doorSysBlank.resize(40, "");
  doorSysBlank[20] = "-25";  // no size: left unknown
  const Case cases[] = {
      {"door32.sys", DropFormat::Door32Sys, kDoor32Stdio,
       {DropFormat::Door32Sys, DoorChannel::Stdio, -1, "Munin", "Mary Raven", 3, 47 * 60, false, 0}},
      {"DOOR32.SYS", DropFormat::Door32Sys, kDoor32Socket,  // 2700 > 1440: seconds
       {DropFormat::Door32Sys, DoorChannel::Socket, 5, "Munin", "Mary Raven", 12, 2700, false, 0}},
      {"DOOR.SYS", DropFormat::DoorSys, DoorSys52(),
       {DropFormat::DoorSys, DoorChannel::Stdio, -1, "Munin", "Mary Raven", 4, 1830, false, 24}},
      {"door.sys", DropFormat::DoorSys, doorSys31,
       {DropFormat::DoorSys, DoorChannel::Stdio, -1, "Mary Raven", "Mary Raven", 4, 1800, false, 24}},
      {"door.sys", DropFormat::DoorSys, doorSysBlank,
       {DropFormat::DoorSys, DoorChannel::Stdio, -1, "Mary Raven", "Mary Raven", 4, 1800, false, 0}},
      {"DORINFO3.DEF", DropFormat::DorInfo, DorInfo(),
       {DropFormat::DorInfo, DoorChannel::Stdio, -1, "MARY RAVEN", "MARY RAVEN", 3, 1200, false, 0}},
      {"dorinfob.def", DropFormat::DorInfo, DorInfo(),
       {DropFormat::DorInfo, DoorChannel::Stdio, -1, "MARY RAVEN", "MARY RAVEN", 11, 1200, false, 0}},
      {"DORINFO1.DEF", DropFormat::DorInfo, dorInfoNoLimit,  // "no limit": a million minutes
       {DropFormat::DorInfo, DoorChannel::Stdio, -1, "MARY RAVEN", "MARY RAVEN", 1, 60000000, false, 0}},
  };
  // Every case is parsed twice, once ending its lines with CR LF and once with LF, and all nine
  // fields must come out the same both times.
  for (const Case& c : cases) {
    for (const char* end : {"\r\n", "\n"}) {
      SCOPED_TRACE(std::string(c.name) + (end[0] == '\r' ? " CR LF" : " LF"));
      const DropFile got = ParseDropFile(c.format, Join(c.lines, end), c.name);
      EXPECT_EQ(got.format, c.want.format);
      EXPECT_EQ(got.channel, c.want.channel);
      EXPECT_EQ(got.socket, c.want.socket);
      EXPECT_EQ(got.alias, c.want.alias);
      EXPECT_EQ(got.realName, c.want.realName);
      EXPECT_EQ(got.node, c.want.node);
      EXPECT_EQ(got.secondsLeft, c.want.secondsLeft);
      EXPECT_EQ(got.plainAscii, c.want.plainAscii);
      EXPECT_EQ(got.rows, c.want.rows);
    }
  }
}

TEST(DropFile, PlainAsciiCallersAreNoted) {
  std::vector<std::string> door32 = kDoor32Stdio;
  door32[9] = "0";
  EXPECT_TRUE(ParseDropFile(DropFormat::Door32Sys, Join(door32, "\n"), "door32.sys").plainAscii);
  std::vector<std::string> doorSys = DoorSys52();
  doorSys[19] = "NG";
  EXPECT_TRUE(ParseDropFile(DropFormat::DoorSys, Join(doorSys, "\n"), "door.sys").plainAscii);
  std::vector<std::string> dorInfo = DorInfo();
  dorInfo[9] = "0";
  EXPECT_TRUE(ParseDropFile(DropFormat::DorInfo, Join(dorInfo, "\n"), "dorinfo1.def").plainAscii);
}

TEST(DropFile, TheLinkRateIsTakenWhereTheFileGivesABelievableOne) {
  const auto door32 = [](const std::string& rate) {
    std::vector<std::string> lines = kDoor32Stdio;
    lines[2] = rate;
    return ParseDropFile(DropFormat::Door32Sys, Join(lines, "\r\n"), "door32.sys").bitsPerSecond;
  };
  EXPECT_EQ(door32("9600"), 9600);
  EXPECT_EQ(door32("38400"), 38400);
  EXPECT_EQ(door32("0"), 0) << "a local caller";
  EXPECT_EQ(door32("fast"), 0);
  EXPECT_EQ(door32("99999999999"), 0);
  EXPECT_EQ(door32(""), 0);
  std::vector<std::string> doorSys = DoorSys52();
  EXPECT_EQ(ParseDropFile(DropFormat::DoorSys, Join(doorSys, "\n"), "door.sys").bitsPerSecond, 0);
  doorSys[1] = "14400";
  EXPECT_EQ(ParseDropFile(DropFormat::DoorSys, Join(doorSys, "\n"), "door.sys").bitsPerSecond, 14400);
  EXPECT_EQ(ParseDropFile(DropFormat::DorInfo, Join(DorInfo(), "\n"), "dorinfo1.def").bitsPerSecond, 38400)
      << "38400 BAUD,N,8,1";
}

TEST(DropFile, BrokenFilesAreRefusedWithASentence) {
  struct Case {
    const char* what;
    DropFormat format;
    std::string text;
    const char* name;
    const char* says;
  };
  std::vector<std::string> nodeWord = kDoor32Stdio;
  nodeWord[10] = "three";
  std::vector<std::string> serial = kDoor32Stdio;
  serial[0] = "1";
  std::vector<std::string> minutesWord = DoorSys52();
  minutesWord[17] = "";
  minutesWord[18] = "lots";
  std::vector<std::string> noPort = DoorSys52();
  noPort[0] = "garbage";
  const std::vector<std::string> shortDoor32(kDoor32Stdio.begin(), kDoor32Stdio.begin() + 8);
  const Case cases[] = {
      {"truncated", DropFormat::Door32Sys, Join(shortDoor32, "\n"), "door32.sys",
       "has 8 lines where 11 are needed"},
      {"empty", DropFormat::DoorSys, "", "door.sys", "has 0 lines where 31 are needed"},
      {"node not a number", DropFormat::Door32Sys, Join(nodeWord, "\r\n"), "door32.sys",
       "Line 11 of the drop file door32.sys should hold the node number but reads \"three\"."},
      {"serial port", DropFormat::Door32Sys, Join(serial, "\n"), "door32.sys", "Line 1 "},
      {"minutes not a number", DropFormat::DoorSys, Join(minutesWord, "\n"), "door.sys",
       "Line 19 "},
      {"no COM port", DropFormat::DoorSys, Join(noPort, "\n"), "door.sys", "Line 1 "},
      {"binary", DropFormat::Door32Sys, std::string("0\n\0\n", 4) + Join(kDoor32Stdio, "\n"),
       "door32.sys", "is not a text file"},
      {"node letter unknown", DropFormat::DorInfo, Join(DorInfo(), "\n"), "dorinfo1x.def",
       "does not say a node number"},
  };
  // A parse that returns is reported as accepted; an exception of another type leaves the test and
  // fails it as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ParseDropFile(c.format, c.text, c.name);
      ADD_FAILURE() << "accepted";
    } catch (const DropFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

// Whether a byte would act on a terminal: C0, DEL, raw C1, or UTF-8 C1 (C2 80-9F).
bool HasControl(std::string_view text) {
  // A byte from 0x80 to 0x9F counts only at the start or after 0xC2, so continuation bytes of
  // other UTF-8 characters, such as the 0x82 in E2 82 AC, pass.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F && (i == 0 || static_cast<unsigned char>(text[i - 1]) == 0xC2)))
      return true;
  }
  return false;
}

// A garbled line is quoted to the caller escaped and cut: no escape sequence, C1
// control or window title reaches the caller's terminal, and no line of any length
// makes a long sentence.
TEST(DropFile, QuotedLinesAreEscapedAndCut) {
  // An escape sequence with a window title, the same as raw C1 bytes, again as UTF-8 C1 pairs, and
  // 1 MiB of digits with an escape sequence after them, to check the cut as well.
  const std::string garbles[] = {
      "\x1b[2J\x1b]0;owned\x07", "\x9b" "2J\x9d" "0;x\x9c", "\xc2\x9b" "2J\xc2\x85", std::string(1 << 20, '7') + "\x1b[2J",
  };
  for (const std::string& garble : garbles) {
    std::vector<std::string> lines = kDoor32Stdio;
    lines[10] = garble;
    try {
      ParseDropFile(DropFormat::Door32Sys, Join(lines, "\r\n"), "door32.sys");
      ADD_FAILURE() << "accepted";
    } catch (const DropFileError& error) {
      const std::string sentence = error.what();
      EXPECT_FALSE(HasControl(sentence)) << sentence;
      // Even the 1048576-character line must leave a sentence under 300 bytes, so the quote is cut
      // and not the sentence dropped.
      EXPECT_LT(sentence.size(), 300u) << sentence.substr(0, 300);
      EXPECT_TRUE(sentence.starts_with("Line 11 of the drop file door32.sys should hold the node number")) << sentence;
    }
  }
}

// Node numbers come from the file's lines or DORINFOn.DEF's name; one out of range is
// refused with a sentence, never taken as negative.
TEST(DropFile, NodeNumbersOutOfRangeAreRefused) {
  // In each case, line counts from 1 and 0 means the file name gives the node; want is the node
  // expected, or -1 where the file must be refused.
  std::vector<std::string> door32 = kDoor32Stdio;
  std::vector<std::string> doorSys = DoorSys52();
  const struct {
    DropFormat format;
    const char* name;
    int line;  // 0: the name says it
    const char* node;
    int want;  // -1: refused
  } cases[] = {
      {DropFormat::DorInfo, "DORINFO-1.DEF", 0, "", -1},   {DropFormat::DorInfo, "dorinfo+2.def", 0, "", -1},
      {DropFormat::DorInfo, "DORINFO7.DEF", 0, "", 7},     {DropFormat::DorInfo, "DORINFOC.DEF", 0, "", 12},
      {DropFormat::Door32Sys, "door32.sys", 11, "-3", -1}, {DropFormat::Door32Sys, "door32.sys", 11, "70000", -1},
      {DropFormat::Door32Sys, "door32.sys", 11, "65535", 65535}, {DropFormat::DoorSys, "door.sys", 4, "-1", -1},
      {DropFormat::DoorSys, "door.sys", 4, "2147483647", -1},    {DropFormat::DoorSys, "door.sys", 4, "0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.node);
    std::string text;
    // DORINFO text stays as it is; only the name varies, so "DORINFOC.DEF" must give 12 and
    // "DORINFO-1.DEF" a refusal.
    if (c.format == DropFormat::DorInfo) {
      text = Join(DorInfo(), "\n");
    } else {
      std::vector<std::string> lines = c.format == DropFormat::Door32Sys ? door32 : doorSys;
      lines[static_cast<std::size_t>(c.line - 1)] = c.node;
      text = Join(lines, "\n");
    }
    // A parse that returns must give the node wanted; a refusal must be a case wanting -1, and its
    // sentence must mention the node.
    try {
      const DropFile drop = ParseDropFile(c.format, text, c.name);
      EXPECT_EQ(drop.node, c.want);
    } catch (const DropFileError& error) {
      EXPECT_EQ(c.want, -1) << error.what();
      EXPECT_TRUE(std::string(error.what()).find("node") != std::string::npos) << error.what();
    }
  }
}

// A drop file is read only up to a bound far above any real one: a huge file is refused
// at once, and messages name the file without the sysop's folders.
TEST(DropFile, HugeFilesAreRefusedAndMessagesNameOnlyTheFile) {
  testing::TempFolder folder;
  std::filesystem::create_directory(folder / "secret");
  // 16 MiB of line ends, 16777216 bytes, must be refused within the half second checked below, so
  // the size has to be judged before the lines are read.
  testing::WriteFile(folder / "secret" / "DOOR32.SYS", std::string(16 << 20, '\n'));
  std::vector<std::string> longAlias = kDoor32Stdio;
  // A 1 MiB alias pushes door.sys over 64 KB, so it is refused for its size before any line is
  // judged.
  longAlias[6] = std::string(1 << 20, 'M');
  testing::WriteFile(folder / "secret" / "door.sys", Join(longAlias, "\n"));
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {folder / "secret" / "DOOR32.SYS", "The drop file DOOR32.SYS is larger than 64 KB"},
      {folder / "secret" / "door.sys", "The drop file door.sys is larger than 64 KB"},
      {folder / "secret" / "DORINFO1.DEF", "The drop file DORINFO1.DEF is missing."},
  };
  for (const auto& [path, says] : cases) {
    // The clock runs from before the read, so a refusal that came only after reading the whole
    // file would fail the half-second bound.
    const auto started = std::chrono::steady_clock::now();
    try {
      ReadDropFile(path);
      ADD_FAILURE() << path << " accepted";
    } catch (const DropFileError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(says)) << error.what();
      EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  }
}

TEST(DropFile, ReadingSaysWhatIsWrongWithTheFile) {
  testing::TempFolder folder;
  // A good file in the same folder reads, so the refusals below come from each path and not from
  // the folder.
  testing::WriteFile(folder / "DOOR32.SYS", Join(kDoor32Stdio, "\r\n"));
  EXPECT_EQ(ReadDropFile(folder / "DOOR32.SYS").alias, "Munin");
  testing::WriteFile(folder / "chain.txt", "x\n");
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {folder / "door.sys", "is missing"},
      {folder / "chain.txt", "is none of DOOR32.SYS, DOOR.SYS or DORINFOn.DEF"},
      {folder.path() / "sub" / ".." / "door32.sys", "is missing"},
  };
  for (const auto& [path, says] : cases) {
    try {
      ReadDropFile(path);
      ADD_FAILURE() << path << " accepted";
    } catch (const DropFileError& error) {
      EXPECT_NE(std::string(error.what()).find(says), std::string::npos) << error.what();
    }
  }
}

TEST(DropFile, TheExamplesInTheDoorManualAreRead) {
  // Every plain code block of docs/door.md that is a drop file, by its shape.
  const std::string manual =
      testing::ReadFile(std::filesystem::path(APPGEN_SOURCE_DIR) / "docs" / "door.md");
  // The plain blocks (a fence with no language after it).
  std::vector<std::string> blocks;
  // A fence flips inBlock; plain holds only for a block opened by a bare fence, so the lines of
  // blocks with a language after their fence are skipped.
  std::istringstream lines(manual);
  std::string line;
  bool inBlock = false;
  bool plain = false;
  while (std::getline(lines, line)) {
    if (line.starts_with("```")) {
      plain = !inBlock && line == "```";
      inBlock = !inBlock;
      if (inBlock && plain) blocks.emplace_back();
      continue;
    }
    if (inBlock && plain) blocks.back() += line + "\n";
  }
  int read = 0;
  for (const std::string& block : blocks) {
    // Every line of a block was stored with a line end, so the count of line ends is the number of
    // lines.
    const auto count = static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
    std::optional<std::pair<DropFormat, const char*>> format;
    // A block's format is judged by its shape alone: its first line, its number of lines and, for
    // DORINFO, the rate line's text. A later test overrides an earlier one when both match.
    if (block.starts_with("COM0:") && count == 52) format = {DropFormat::DoorSys, "DOOR.SYS"};
    if (std::isdigit(static_cast<unsigned char>(block[0])) && count == 11)
      format = {DropFormat::Door32Sys, "DOOR32.SYS"};
    if (count == 12 && block.find("BAUD,N,8,1") != std::string::npos)
      format = {DropFormat::DorInfo, "DORINFO1.DEF"};
    if (!format) continue;
    SCOPED_TRACE(block);
    const DropFile drop = ParseDropFile(format->first, block, format->second);
    EXPECT_FALSE(drop.alias.empty());
    EXPECT_GT(drop.secondsLeft, 0);
    EXPECT_FALSE(drop.plainAscii);
    ++read;
  }
  // Exactly four such blocks must be found and read, so a block dropped from the manual or one
  // whose shape changed fails here.
  EXPECT_EQ(read, 4) << "two DOOR32.SYS, a DOOR.SYS and a DORINFO1.DEF";
}

}  // namespace
}  // namespace appgen
