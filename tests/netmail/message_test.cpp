// The stored message and the packet against their published layouts, field by field.

#include "netmail/message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace appgen {
namespace {

// Reads a little-endian 16-bit word: the byte at `offset` is the low half and the next byte the
// high half. Each byte is cast to unsigned char first, so a byte of 0x80 or more is not
// sign-extended before the shift; for example 0x64, 0x00 gives 100.
std::uint16_t WordAt(const std::string& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// A NUL-terminated field of `size` bytes: its text, and that the NUL is inside it.
std::string TextField(const std::string& bytes, std::size_t offset, std::size_t size) {
  // substr stops at the end of the string, so a buffer shorter than offset plus size still gives
  // text to compare. When the NUL is missing, find returns npos and substr(0, npos) returns the
  // whole field, so the failed check is reported but the comparison still runs.
  const std::string field = bytes.substr(offset, size);
  const std::size_t nul = field.find('\0');
  EXPECT_NE(nul, std::string::npos) << "field at " << offset << " has no NUL";
  return field.substr(0, nul);
}

// Every field holds a value unlike its neighbours (origin net 2 against destination net 100, node
// 3 against 2, point 4 against 0), so a word written at the wrong offset or swapped with its pair
// shows up as a mismatch.
NetmailMessage Sample() {
  NetmailMessage message;
  message.fromName = "Applicant Sysop";
  message.toName = "Munin";
  message.subject = "Application: The Crow's Nest";
  // The braces give zone, net, node and point in that order, as the offsets checked below confirm:
  // origin zone 1 at 178, net 2 at 172, node 3 at 168, point 4 at 182.
  message.from = {1, 2, 3, 4, ""};
  message.to = {93, 100, 2, 0, ""};
  message.attributes = 0x0181;
  // std::tm counts years from 1900 and months from 0, so 126 and 11 come out as the two-digit year
  // 26 and the month Dec in the stored date text.
  message.written.tm_year = 126;
  message.written.tm_mon = 11;
  message.written.tm_mday = 3;
  message.written.tm_hour = 9;
  message.written.tm_min = 5;
  message.written.tm_sec = 7;
  // The text opens with a kludge line (first byte 0x01) that names the destination and then the
  // origin as zone:net/node. The read tests below rely on it to supply zones.
  message.text = "\x01INTL 93:100/2 1:2/3\rline one\r";
  return message;
}

TEST(StoredMessage, HeaderFieldsSitAtTheirOffsets) {
  const std::string bytes = StoredMessageBytes(Sample());
  EXPECT_EQ(TextField(bytes, 0, 36), "Applicant Sysop");
  EXPECT_EQ(TextField(bytes, 36, 36), "Munin");
  EXPECT_EQ(TextField(bytes, 72, 72), "Application: The Crow's Nest");
  // The date is 19 characters, with two spaces between the year and the time, so with its NUL it
  // fills the whole 20-byte field from 144 to 163.
  EXPECT_EQ(TextField(bytes, 144, 20), "03 Dec 26  09:05:07");
  struct Word {
    std::size_t offset;
    const char* field;
    std::uint16_t value;
  };
  // Thirteen words follow the date, two bytes apart, from 164 to 188, so the last one ends at byte
  // 190. A 189-byte input is refused as too short further down.
  const Word words[] = {
      {164, "times read", 0},   {166, "destination node", 2}, {168, "origin node", 3},
      {170, "cost", 0},         {172, "origin net", 2},       {174, "destination net", 100},
      {176, "dest zone", 93},   {178, "origin zone", 1},      {180, "destination point", 0},
      {182, "origin point", 4}, {184, "reply to", 0},         {186, "attributes", 0x0181},
      {188, "next reply", 0}};
  for (const Word& word : words) EXPECT_EQ(WordAt(bytes, word.offset), word.value) << word.field;
  // The text follows the header unchanged, with exactly one NUL appended. The '\0' is added as a
  // char because a NUL inside the literal would end the literal.
  EXPECT_EQ(bytes.substr(kStoredHeaderSize),
            std::string("\x01INTL 93:100/2 1:2/3\rline one\r") + '\0');
}

TEST(StoredMessage, NamesAndSubjectAreCutToTheirFieldsKeepingTheirNul) {
  NetmailMessage message = Sample();
  // A name of 50 characters and one of exactly 36 are both cut to 35, so every text field keeps
  // one byte for its NUL.
  message.fromName = std::string(50, 'f');
  message.toName = std::string(36, 't');
  message.subject = std::string(100, 's');
  const std::string bytes = StoredMessageBytes(message);
  EXPECT_EQ(TextField(bytes, 0, 36), std::string(35, 'f'));
  EXPECT_EQ(TextField(bytes, 36, 36), std::string(35, 't'));
  EXPECT_EQ(TextField(bytes, 72, 72), std::string(71, 's'));
  // The word right after the names, the destination node at 166, still reads 2, so the long texts
  // did not spill into the header words.
  EXPECT_EQ(WordAt(bytes, 166), 2);
}

TEST(StoredMessage, ReadsBackWhatWasWrittenWithIntlZonesAndPoints) {
  NetmailMessage written = Sample();
  // The literal is split after "\x01" because a hex escape takes every hex digit that follows it:
  // "\x01FMPT" would read as the escape 0x01F followed by "MPT".
  written.text = "\x01INTL 93:100/2 1:2/3\r\x01" "FMPT 4\rline one\r";
  std::string problem;
  const auto read = ReadStoredMessage(StoredMessageBytes(written), problem);
  ASSERT_TRUE(read) << problem;
  EXPECT_EQ(read->fromName, written.fromName);
  EXPECT_EQ(read->toName, written.toName);
  EXPECT_EQ(read->subject, written.subject);
  // The read side keeps the date as the stored text rather than turning it back into a std::tm.
  EXPECT_EQ(read->date, "03 Dec 26  09:05:07");
  EXPECT_EQ(read->from, written.from);
  EXPECT_EQ(read->to, written.to);
  EXPECT_EQ(read->attributes, written.attributes);
  EXPECT_EQ(read->text, written.text);

  // A tosser that leaves the header's zones 0 still gives them in INTL.
  std::string bytes = StoredMessageBytes(written);
  // Zeroes both zone words, destination at 176 and origin at 178. The destination zone 93 can then
  // only come from the INTL line.
  bytes[176] = bytes[177] = bytes[178] = bytes[179] = '\0';
  EXPECT_EQ(ReadStoredMessage(bytes, problem)->to.zone, 93);
  // Fields without their NUL, and a text without one, end where their room ends.
  std::string full(kStoredHeaderSize, 'x');
  full += "text";
  const auto unended = ReadStoredMessage(full, problem);
  ASSERT_TRUE(unended);
  EXPECT_EQ(unended->fromName, std::string(36, 'x'));
  EXPECT_EQ(unended->text, "text");
}

TEST(StoredMessage, WhatCannotBeAMessageIsRefusedInOneSentence) {
  std::string problem;
  // 189 bytes is one byte short of the header, whose last word ends at 190. The refusal sentence
  // has to say "shorter than".
  EXPECT_FALSE(ReadStoredMessage(std::string(189, '\0'), problem));
  EXPECT_NE(problem.find("shorter than"), std::string::npos) << problem;
  NetmailMessage message = Sample();
  // An INTL line that is present but does not hold two addresses is refused, not skipped, and the
  // sentence names INTL.
  message.text = "\x01INTL nowhere\rtext\r";
  EXPECT_FALSE(ReadStoredMessage(StoredMessageBytes(message), problem));
  EXPECT_NE(problem.find("INTL"), std::string::npos) << problem;
}

TEST(Packet, HeaderAndPackedMessageFollowTheType2PlusLayout) {
  std::tm created{};
  created.tm_year = 126;
  created.tm_mon = 11;
  created.tm_mday = 13;
  created.tm_hour = 14;
  created.tm_min = 59;
  created.tm_sec = 58;
  // The creation time passed here goes into the packet header as numbers: year 2026 (1900 + 126)
  // and month 11, which stays 0-based. The message's own written time goes into the packed message
  // as text.
  const std::string bytes = PacketBytes(Sample(), created);
  struct Word {
    std::size_t offset;
    const char* field;
    std::uint16_t value;
  };
  // The origin is a point: its net is FFFFh, the real one the auxiliary net.
  const Word words[] = {{0, "origin node", 3},
                        {2, "destination node", 2},
                        {4, "year", 2026},
                        {6, "month (0-11)", 11},
                        {8, "day", 13},
                        {10, "hour", 14},
                        {12, "minute", 59},
                        {14, "second", 58},
                        {16, "baud", 0},
                        {18, "packet type", 2},
                        {20, "origin net", 0xFFFF},
                        {22, "destination net", 100},
                        {34, "origin zone", 1},
                        {36, "destination zone", 93},
                        {38, "auxiliary net", 2},
                        {40, "capability copy", 0x0100},
                        {44, "capability word", 0x0001},
                        {46, "origin zone (2+)", 1},
                        {48, "destination zone (2+)", 93},
                        {50, "origin point", 4},
                        {52, "destination point", 0}};
  for (const Word& word : words) EXPECT_EQ(WordAt(bytes, word.offset), word.value) << word.field;
  EXPECT_EQ(bytes.substr(26, 8), std::string(8, '\0')) << "password";
  // The product code is split between two single bytes, the low byte at 24 and the high byte at
  // 42, so each is checked on its own rather than as a word.
  EXPECT_EQ(static_cast<unsigned char>(bytes[24]), 0xFE) << "product code, low byte";
  EXPECT_EQ(static_cast<unsigned char>(bytes[42]), 0x00) << "product code, high byte";

  // The packed message starts right after the packet header. Its origin net is the real net 2,
  // because only the packet header marks a point origin with FFFFh.
  const std::size_t m = kPacketHeaderSize;
  const Word packed[] = {
      {m + 0, "message type", 2}, {m + 2, "origin node", 3},       {m + 4, "destination node", 2},
      {m + 6, "origin net", 2},   {m + 8, "destination net", 100}, {m + 10, "attributes", 0x0181},
      {m + 12, "cost", 0}};
  for (const Word& word : packed) EXPECT_EQ(WordAt(bytes, word.offset), word.value) << word.field;
  EXPECT_EQ(TextField(bytes, m + 14, 20), "03 Dec 26  09:05:07");
  // After the date come three variable-length texts, each ended by one NUL: receiver, sender,
  // subject. Their length, 51 (6 + 16 + 29), has to be given because the NULs inside would end a C
  // string early. After them come the text, its NUL and two more zero bytes, and nothing else.
  const std::string rest = bytes.substr(m + 34);
  EXPECT_EQ(rest, std::string("Munin\0Applicant Sysop\0Application: The Crow's Nest\0", 51) +
                      "\x01INTL 93:100/2 1:2/3\rline one\r" + std::string("\0\0\0", 3));
}

// With point 0 the origin is a node, so the packet header keeps net 2 at 20 and leaves the
// auxiliary net at 38 and the point at 50 as 0.
TEST(Packet, ANodeOriginKeepsItsNetAndNoAuxiliaryNet) {
  NetmailMessage message = Sample();
  message.from.point = 0;
  // A zero std::tm is enough here, since only the address words are checked.
  const std::string bytes = PacketBytes(message, std::tm{});
  EXPECT_EQ(WordAt(bytes, 20), 2);
  EXPECT_EQ(WordAt(bytes, 38), 0);
  EXPECT_EQ(WordAt(bytes, 50), 0);
}

}  // namespace
}  // namespace appgen
