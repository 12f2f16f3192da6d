// appgen-inbox read: JAM areas and netmail folders read back and printed as UTF-8 text,
// damaged areas read as far as they can be, and no byte of a message reaching the
// terminal as a control character.

#include "inbox/read_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "netmail/jam_area.h"
#include "netmail/message.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;

// Appends a 16-bit value least significant byte first, so 0x1234 becomes the bytes 0x34 then 0x12,
// the order the JAM reader expects.
void Put16(std::string& bytes, std::uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}

// Appends a 32-bit value in the same little-endian order, one byte per shift of 8 bits, lowest
// first.
void Put32(std::string& bytes, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// One subfield of a JAM message header: a numeric id and its raw bytes, which the builder prefixes
// with the id and the data's length.
struct JamField {
  std::uint32_t id;
  std::string data;
};

// A JAM area written here byte by byte, as a tosser lays it out.
struct JamBuilder {
  // The 1024-byte area header is only the signature and zeros, which is enough for the reader;
  // message headers start at offset 1024.
  std::string headers = std::string("JAM\0", 4) + std::string(1020, '\0');
  std::string texts;

  // Appends a message; its header's offset in the headers file.
  std::size_t Add(std::uint32_t number, const std::vector<JamField>& fields, const std::string& text,
                  std::uint32_t attributes = jam_attribute::kPrivate) {
    // Each subfield is laid out as the id's low 16 bits, its high 16 bits, a 32-bit length and the
    // data, so id 2000 is written as 2000, 0, then the length.
    std::string subfields;
    for (const JamField& field : fields) {
      Put16(subfields, static_cast<std::uint16_t>(field.id & 0xFFFF));
      Put16(subfields, static_cast<std::uint16_t>(field.id >> 16));
      Put32(subfields, static_cast<std::uint32_t>(field.data.size()));
      subfields += field.data;
    }
    // The returned offset lets the damage tests patch bytes of this message's header relative to
    // where it starts.
    const std::size_t at = headers.size();
    headers += std::string("JAM\0", 4);
    Put16(headers, 1);
    Put16(headers, 0);
    // Offset 8 of the header holds the subfields' total length; the damage test patches this byte
    // to claim more subfields than the file holds.
    Put32(headers, static_cast<std::uint32_t>(subfields.size()));
    for (int k = 0; k < 6; ++k) Put32(headers, 0);  // times read, CRCs, reply links
    Put32(headers, 1797212184);                      // written: 14 Dec 26 01:36:24
    Put32(headers, 0);
    Put32(headers, 0);
    Put32(headers, number);
    Put32(headers, attributes);
    Put32(headers, 0);
    // Offset 60 is the text's offset in the texts file, taken before this text is appended so each
    // message points at its own slice.
    Put32(headers, static_cast<std::uint32_t>(texts.size()));
    Put32(headers, static_cast<std::uint32_t>(text.size()));
    Put32(headers, 0);
    Put32(headers, 0);
    // The fixed part of the header is 76 bytes (4 signature + 2 + 2 + 18 fields of 4), so
    // subfields begin at the header's offset + 76.
    headers += subfields;
    texts += text;
    return at;
  }

  // Writes the pair of files that make up one area, the base name with .jhr for headers and .jdt
  // for texts.
  void Write(const fs::path& base) const {
    testing::WriteFile(base.string() + ".jhr", headers);
    testing::WriteFile(base.string() + ".jdt", texts);
  }
};

// Ids 0 to 6 are the fields the test reads back as addresses, names, MSGID, REPLY and subject;
// 2000 is an unnamed kludge carried through as its text.
const std::vector<JamField> kReplyFields = {{0, "93:100/2"},
                                            {1, "1:2/3"},
                                            {2, "Munin"},
                                            {3, "Ann \x8F"
                                                "berg"},
                                            {4, "93:100/2 abcdef01"},
                                            {5, "1:2/3 12345678"},
                                            {6, "Re: Application: The Crow's Nest"},
                                            {2000, "CHRS: CP437 2"}};

TEST(JamArea, ReadsTheMessagesAndLeavesOutDeletedOnes) {
  JamBuilder area;
  area.Add(1, kReplyFields, "Dear Ann,\rwelcome.\r");
  // A message with the deleted attribute is still written to both files, so leaving it out must
  // come from the reader honouring the attribute.
  area.Add(2, {{6, "gone"}}, "deleted text\r", jam_attribute::kDeleted);
  area.Add(3, {{2, "Raven"}, {2004, "0100"}, {7, "tosser 1.0"}}, "second\r");
  const JamArea read = ReadJamArea(area.headers, area.texts);
  EXPECT_TRUE(read.problems.empty()) << read.problems.front();
  ASSERT_EQ(read.messages.size(), 2u);
  const JamMessage& reply = read.messages[0];
  EXPECT_EQ(reply.number, 1u);
  EXPECT_EQ(reply.fromName, "Munin");
  EXPECT_EQ(reply.toName, "Ann \x8F" "berg");
  EXPECT_EQ(reply.fromAddress, "93:100/2");
  EXPECT_EQ(reply.toAddress, "1:2/3");
  EXPECT_EQ(reply.subject, "Re: Application: The Crow's Nest");
  EXPECT_EQ(reply.written, 1797212184);
  EXPECT_EQ(reply.text, "Dear Ann,\rwelcome.\r");
  // Only MSGID, REPLY and the raw kludge field become kludge lines; names, addresses and subject
  // are not repeated here.
  EXPECT_EQ(reply.kludges,
            (std::vector<std::string>{"MSGID: 93:100/2 abcdef01", "REPLY: 1:2/3 12345678", "CHRS: CP437 2"}));
  EXPECT_EQ(read.messages[1].number, 3u);
  EXPECT_EQ(read.messages[1].text, "second\r");
  // Field 2004 is expected as TZUTC and field 7 as PID, in the order the fields were added.
  EXPECT_EQ(read.messages[1].kludges, (std::vector<std::string>{"TZUTC: 0100", "PID: tosser 1.0"}));
}

// Damaged areas: each read as far as it can be, with one sentence for what could not.
TEST(JamArea, DamagedAreasAreReadAsFarAsTheyGo) {
  JamBuilder good;
  good.Add(1, kReplyFields, "first\r");
  // The second header's offset anchors every patch below; the first message stays intact so a
  // reader that stops at the damage still returns it.
  const std::size_t second = good.Add(2, {{6, "second"}}, "second\r");
  struct Case {
    const char* what;
    std::string headers;
    std::string texts;
    std::size_t messages;
    const char* problem;
  };
  std::string unsigned_ = good.headers;
  // Overwrites the first byte of the second header's signature.
  unsigned_[second] = 'X';
  std::string overlong = good.headers;
  // The subfield length's low byte goes from 14 (2 + 2 + 4 + 6 for "second") to 127, past the
  // file's end.
  overlong[second + 8] = '\x7F';  // subfields far past the file's end
  std::string overrun = good.headers;
  // Offset 76 + 4 is the first subfield's length; 64 is larger than the 14 bytes of subfields this
  // header declares.
  overrun[second + 76 + 4] = '\x40';  // the subject's size past its header's subfields
  std::string outside = good.headers;
  // The second text's offset goes from 6, the length of "first\r", to 127, while the texts file
  // holds 13 bytes.
  outside[second + 60] = '\x7F';  // text offset past the texts file
  const std::vector<Case> cases = {
      {"shorter than the area header", good.headers.substr(0, 1000), good.texts, 0, "shorter than JAM's 1024-byte"},
      {"not a JAM area", "XAM" + good.headers.substr(3), good.texts, 0, "does not start with JAM's signature"},
      {"a header without its signature", unsigned_, good.texts, 1, "has no JAM signature"},
      {"a header cut short", good.headers.substr(0, second + 40), good.texts, 1, "cut short"},
      {"subfields past the file's end", overlong, good.texts, 1, "past the end of the file"},
      {"a subfield past its header's", overrun, good.texts, 1, "subfield running past its header"},
      {"a text outside the texts file", outside, good.texts, 2, "lies outside the texts file"},
      {"no texts file bytes at all", good.headers, "", 2, "lies outside the texts file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JamArea read = ReadJamArea(c.headers, c.texts);
    EXPECT_EQ(read.messages.size(), c.messages);
    ASSERT_FALSE(read.problems.empty());
    // Only the first problem is checked, and only for a phrase, so the rest of each sentence may
    // change.
    EXPECT_NE(read.problems.front().find(c.problem), std::string::npos) << read.problems.front();
    if (c.messages > 0) {
      // When any message survives, the first one must come through unharmed by the damage after
      // it.
      EXPECT_EQ(read.messages[0].subject, "Re: Application: The Crow's Nest");
    }
  }
}

TEST(PrintableText, EveryCharacterSetShownAsUtf8WithoutControlCharacters) {
  using inbox::Charset;
  struct Case {
    const char* what;
    std::string bytes;
    Charset charset;
    bool lines;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"code page 437 letters", "\x84\x94\x81 \xC4", Charset::Cp437, false, "äöü ─"},
      {"code page 437 escape and bell", "\x1B[2J\x07", Charset::Cp437, false, "←[2J•"},
      {"UTF-8 as it is", "caf\xC3\xA9", Charset::Utf8, false, "café"},
      {"UTF-8 escape, C1 CSI and DEL", "\x1B[31m\xC2\x9B" "1m\x7F", Charset::Utf8, false, "←[31m\uFFFD1m⌂"},
      {"broken UTF-8", "a\xC3", Charset::Utf8, false, "a\uFFFD"},
      {"Latin-1 letter and C1 byte", "\xE9\x9B", Charset::Latin1, false, "é\uFFFD"},
      {"line ends in text: CR, CR LF, LF", "a\rb\r\nc\nd", Charset::Cp437, true, "a\nb\nc\nd"},
      {"line ends in a field are shown", "a\rb\n", Charset::Utf8, false, "a♪b◙"},
      {"tab kept", "a\tb", Charset::Latin1, false, "a\tb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(inbox::PrintableText(c.bytes, c.charset, c.lines), c.shown);
  }
  // A CHRS kludge picks the character set; a set not listed, such as CP866, and no kludges at all
  // both fall back to code page 437.
  const std::vector<std::pair<std::vector<std::string>, Charset>> kludges = {
      {{"MSGID: 1:2/3 1", "CHRS: UTF-8 4"}, Charset::Utf8},
      {{"CHRS: LATIN-1 2"}, Charset::Latin1},
      {{"CHRS: CP866 2"}, Charset::Cp437},
      {{}, Charset::Cp437},
  };
  for (const auto& [lines, charset] : kludges) EXPECT_EQ(inbox::CharsetOfKludges(lines), charset);
}

class ReadCommand : public ::testing::Test {
 protected:
  struct Run {
    int exitCode;
    std::string out;
    std::string errors;
  };

  // Runs the command in-process against string streams, so output and errors can be compared
  // whole.
  static Run Read(const std::vector<std::string>& arguments) {
    std::ostringstream out, errors;
    const int exitCode = inbox::RunRead(arguments, out, errors);
    return {exitCode, out.str(), errors.str()};
  }

  static std::string Message(const std::string& subject, const std::string& text) {
    NetmailMessage message;
    message.fromName = "Munin";
    message.toName = "Ann Aberg";
    message.subject = subject;
    message.from = {93, 100, 2, 0, ""};
    message.to = {1, 2, 3, 0, ""};
    message.written.tm_sec = 24;
    message.written.tm_min = 36;
    message.written.tm_hour = 1;
    message.written.tm_mday = 14;
    // struct tm counts months from 0 and years from 1900, so 11 and 126 are December 2026, printed
    // as "14 Dec 26".
    message.written.tm_mon = 11;
    message.written.tm_year = 126;
    // Kludge lines start with byte 0x01 and end with CR; the printer shows them as "^A" lines only
    // with --kludges.
    message.text = "\x01INTL 1:2/3 93:100/2\r\x01MSGID: 93:100/2 abcdef01\r\x01REPLY: 1:2/3 12345678\r" + text;
    return StoredMessageBytes(message);
  }

  testing::TempFolder folder;
};

TEST_F(ReadCommand, ANetmailFolderByNumberOrOneMessageWithKludgesOnRequest) {
  fs::create_directories(folder / "netmail");
  testing::WriteFile(folder / "netmail/10.msg", Message("tenth", "Ten.\r"));
  testing::WriteFile(folder / "netmail/2.msg", Message("Re: Application", "Dear Ann,\r\x84 welcome.\r"));
  NetmailMessage mark;
  mark.fromName = "CrashMail II";
  mark.toName = "All";
  mark.subject = "HighWater mark";
  testing::WriteFile(folder / "netmail/1.msg", StoredMessageBytes(mark));
  // notes.txt lacks the .msg extension and must be skipped without a complaint that would spoil
  // the exit code.
  testing::WriteFile(folder / "netmail/notes.txt", "not a message");

  const Run plain = Read({(folder / "netmail").string()});
  EXPECT_EQ(plain.exitCode, 0) << plain.errors;
  // 2.msg comes before 10.msg, so files sort by number rather than by name; 1.msg's high-water
  // mark does not appear. The 0x84 byte shows under code page 437, the default without a CHRS
  // kludge.
  EXPECT_EQ(plain.out,
            "== 2.msg ==\n"
            "From:    Munin, 93:100/2\n"
            "To:      Ann Aberg, 1:2/3\n"
            "Subject: Re: Application\n"
            "Date:    14 Dec 26  01:36:24\n"
            "\n"
            "Dear Ann,\n"
            "ä welcome.\n"
            "\n"
            "== 10.msg ==\n"
            "From:    Munin, 93:100/2\n"
            "To:      Ann Aberg, 1:2/3\n"
            "Subject: tenth\n"
            "Date:    14 Dec 26  01:36:24\n"
            "\n"
            "Ten.\n"
            "\n");
  const Run one = Read({(folder / "netmail/10.msg").string()});
  EXPECT_EQ(one.exitCode, 0) << one.errors;
  // Naming one message prints exactly the block the folder listing gave it, from its heading to
  // the end.
  EXPECT_EQ(one.out, plain.out.substr(plain.out.find("== 10.msg ==")));
  const Run kludges = Read({(folder / "netmail").string(), "--kludges"});
  EXPECT_NE(kludges.out.find("Date:    14 Dec 26  01:36:24\n^AINTL 1:2/3 93:100/2\n^AMSGID: 93:100/2 abcdef01\n"
                             "^AREPLY: 1:2/3 12345678\n\nDear Ann,"),
            std::string::npos)
      << kludges.out;
}

TEST_F(ReadCommand, AJamAreaByItsBaseNameAFileOrItsFolder) {
  fs::create_directories(folder / "jam");
  JamBuilder area;
  // The CHRS kludge in kReplyFields selects code page 437, which decides how the 0x84 and 0x8F
  // bytes are shown in the expected text.
  area.Add(1, kReplyFields, "Dear Ann,\r\x84 welcome.\r");
  area.Write(folder / "jam/netmail");
  const std::string expected =
      "== netmail #1 ==\n"
      "From:    Munin, 93:100/2\n"
      "To:      Ann Åberg, 1:2/3\n"
      "Subject: Re: Application: The Crow's Nest\n"
      "Date:    14 Dec 26  01:36:24\n"
      "^AMSGID: 93:100/2 abcdef01\n"
      "^AREPLY: 1:2/3 12345678\n"
      "^ACHRS: CP437 2\n"
      "\n"
      "Dear Ann,\n"
      "ä welcome.\n"
      "\n";
  // The area can be named by its base name, by its .jhr file, or by the folder holding it, with
  // the same output each time.
  for (const fs::path& named : {folder / "jam/netmail", folder / "jam/netmail.jhr", folder / "jam"}) {
    SCOPED_TRACE(named.string());
    const Run run = Read({named.string(), "--kludges"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.out, expected);
  }
}

TEST_F(ReadCommand, WhatCannotBeReadIsSaidAndTheRestPrinted) {
  fs::create_directories(folder / "netmail");
  // Five bytes cannot be a stored message, so this file gives a sentence quoting its length, not a
  // crash.
  testing::WriteFile(folder / "netmail/2.msg", "short");
  testing::WriteFile(folder / "netmail/3.msg", Message("kept", "Still here.\r"));
  // A FIFO in a message's place would hold a reader that opened it.
  ASSERT_EQ(::mkfifo((folder / "netmail/4.msg").c_str(), 0600), 0);
  const Run damaged = Read({(folder / "netmail").string()});
  // Exit code 1 says something was not read, yet 3.msg must still be printed.
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.errors.find("2.msg is not a stored message: It is 5 bytes long"), std::string::npos)
      << damaged.errors;
  EXPECT_NE(damaged.errors.find("4.msg: not a regular file"), std::string::npos) << damaged.errors;
  EXPECT_NE(damaged.out.find("Still here."), std::string::npos);

  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* says;
  };
  // Exit code 2 is for wrong arguments, 1 for a path that cannot be read.
  fs::create_directories(folder / "empty");
  // Three bytes are shorter than a JAM area header, so the base name "only" is found but cannot be
  // read.
  testing::WriteFile(folder / "only.jhr", "JAM");
  const std::vector<Case> cases = {
      {{(folder / "missing").string()}, 1, "is neither a netmail folder nor a JAM area"},
      {{(folder / "only").string()}, 1, "cannot be read"},
      {{}, 2, "read takes one folder"},
      {{"a", "b"}, 2, "read takes one folder"},
      {{"--all", "a"}, 2, "unknown option --all"},
  };
  for (const Case& c : cases) {
    const Run run = Read(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.says;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
  }
  // An empty folder is not an error: exit 0 with a sentence naming it.
  const Run empty = Read({(folder / "empty").string()});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.out, "No messages in " + (folder / "empty").string() + ".\n");
}

}  // namespace
}  // namespace appgen
