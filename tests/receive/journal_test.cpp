// The hub's journal: its lines folded into one record per application, whatever a kill or
// a full disk left, and the receipt and digest that name an application.

#include "receive/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "testing/testing.h"

namespace appgen {
namespace {

using Kind = JournalEvent::Kind;

// Both receipts are 32 lowercase hex digits, the only form IsReceipt accepts. kOther lets a case
// mix in a line for a second application, which the fold must keep apart from kReceipt's record.
const std::string kReceipt = "0123456789abcdef0123456789abcdef";
const std::string kOther = "fedcba9876543210fedcba9876543210";

// Each case is built by joining these lines. The hand-written lines in the cases below spell out
// the same layout: time, receipt, kind word and fields, separated by tabs and closed by "." and a
// newline.
std::string Line(Kind kind, std::time_t when, std::vector<std::string> fields,
                 const std::string& receipt = kReceipt) {
  return JournalLine({kind, receipt, when, std::move(fields)});
}

// Every case starts from the same Stored line and appends later lines. Name and storedAt must
// always come from that Stored line, whatever follows it.
TEST(Journal, LinesFoldIntoEachApplicationsLatestState) {
  // Stored carries three fields: the application's name, a 64-character digest and the sender's
  // address. The third test below checks the second field against record.digest.
  const std::string stored =
      Line(Kind::Stored, 100, {"456-7890.123", std::string(64, 'a'), "192.0.2.7"});
  // Sending brings in the msgid. Sent repeats that msgid and adds the stored message's file name.
  const std::string sending = Line(Kind::Sending, 102, {"93:100/1 6789abcd"});
  const std::string sent = Line(Kind::Sent, 103, {"93:100/1 6789abcd", "2.msg"});
  // what labels a failing case in gtest's output; state and msgid are what the fold must end with.
  struct Case {
    const char* what;
    std::string text;
    ApplicationState state;
    std::string msgid;
  };
  // Cases worth noting: a Failed after Sending drops back to Pending but keeps the msgid, and a
  // Pending after Sent leaves it Sent. Cutting the last characters of the Sent line leaves it
  // without its end, so it is ignored. A cut line followed by a newline (as when another writer
  // appends next) is ignored too. A lone Sent line for kOther starts no record of its own, since
  // there is still exactly one record.
  const Case cases[] = {
      {"announced only", stored, ApplicationState::Stored, ""},
      {"pending", stored + Line(Kind::Pending, 101, {}), ApplicationState::Pending, ""},
      {"being sent", stored + sending, ApplicationState::Sending, "93:100/1 6789abcd"},
      {"sent", stored + sending + sent, ApplicationState::Sent, "93:100/1 6789abcd"},
      {"a failure keeps it pending", stored + sending + Line(Kind::Failed, 104, {"busy"}),
       ApplicationState::Pending, "93:100/1 6789abcd"},
      {"sent stays sent", stored + sent + Line(Kind::Pending, 105, {}), ApplicationState::Sent,
       "93:100/1 6789abcd"},
      {"a line cut short is passed over", stored + sent.substr(0, sent.size() - 3),
       ApplicationState::Stored, ""},
      {"a cut line ended by the next writer is passed over",
       stored + sent.substr(0, sent.size() - 4) + "\n" + Line(Kind::Pending, 106, {}),
       ApplicationState::Pending, ""},
      {"unknown kinds and other receipts are passed over",
       stored + "107\t" + kReceipt + "\tnoted\tx\t.\n" + Line(Kind::Sent, 108, {"m", "w"}, kOther),
       ApplicationState::Stored, ""},
      {"a kind short of its fields is passed over", stored + "109\t" + kReceipt + "\tsent\tm\t.\n",
       ApplicationState::Stored, ""},
  };
  for (const Case& c : cases) {
    const auto records = FoldJournal(c.text);
    // ASSERT rather than EXPECT, because records[0] below must exist.
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].state, c.state) << c.what;
    EXPECT_EQ(records[0].msgid, c.msgid) << c.what;
    EXPECT_EQ(records[0].name, "456-7890.123") << c.what;
    EXPECT_EQ(records[0].storedAt, 100) << c.what;
  }
  // Answered's fields are the reply's file, its msgid and its date (190). sentAt stays at the Sent
  // line's time, 103, not the Answered line's 200.
  const auto answered =
      FoldJournal(stored + sent + Line(Kind::Answered, 200, {"7.msg", "93:100/2 1", "190"}));
  ASSERT_TRUE(answered[0].answer);
  EXPECT_EQ(answered[0].answer->msgid, "93:100/2 1");
  EXPECT_EQ(answered[0].answer->date, 190);
  EXPECT_EQ(answered[0].sentAt, 103);
  // Fields cannot break a line.
  const auto broken = FoldJournal(stored + Line(Kind::Failed, 110, {"one\ttwo\nthree"}));
  // A tab and a newline inside a field each become one space. The line therefore keeps its own
  // field count and does not split into two lines.
  EXPECT_EQ(broken[0].why, "one two three");
}

// A hundred new receipts must all pass IsReceipt and be distinct. Uppercase hex is refused, so a
// receipt has exactly one spelling.
TEST(Journal, ReceiptsAreRandomAndDigestsAreSha256) {
  std::set<std::string> receipts;
  for (int k = 0; k < 100; ++k) {
    const std::string receipt = NewReceipt();
    EXPECT_TRUE(IsReceipt(receipt)) << receipt;
    receipts.insert(receipt);
  }
  // A single repeated receipt would leave the set at 99.
  EXPECT_EQ(receipts.size(), 100u);
  EXPECT_FALSE(IsReceipt("0123456789ABCDEF0123456789ABCDEF"));
  // Expected SHA-256 digests for the empty text and for "abc".
  EXPECT_EQ(TextDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(TextDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks of padding, and many blocks.
  EXPECT_EQ(TextDigest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // 1000 bytes fill fifteen whole 64-byte blocks and leave a 40-byte tail, so the block loop runs
  // many times before the padding.
  EXPECT_EQ(TextDigest(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// Processes appending at once each leave whole lines; a journal made in a setgid,
// group-writable folder is group-writable.
TEST(Journal, ProcessesAppendingAtOnceLeaveWholeLines) {
  // Mode 02775 sets the setgid bit and group write on the folder. The file's group-writable mode
  // is checked at the end.
  testing::TempFolder folder;
  ::chmod(folder.path().c_str(), 02775);
  const std::filesystem::path file = folder.path() / std::string(kJournalFile);
  // 8 processes each add 50 applications of two lines, which is 400 records and 800 lines.
  constexpr int kProcesses = 8;
  constexpr int kEach = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    // In the child, umask 022 would strip group write from a file opened with default modes. The
    // 0664 check below therefore shows that mode does not come from the umask. The child leaves
    // with _exit so no gtest or atexit teardown runs in the forked copy.
    if (child == 0) {
      ::umask(022);
      Journal journal(file);
      for (int k = 0; k < kEach; ++k) {
        const std::string receipt = NewReceipt();
        // The digest field is the receipt's own digest. A line torn apart or spliced with another
        // process's line could not then match its record's receipt.
        journal.Append({Kind::Stored,
                        receipt,
                        k,
                        {"n" + std::to_string(p), TextDigest(receipt), "192.0.2.1"}});
        journal.Append({Kind::Pending, receipt, k, {}});
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  // Each child must end by exit with status 0. A crash or nonzero exit fails the test.
  for (const pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A fresh Journal reads the file back. Every application must be there exactly once and in the
  // Pending state from its second line.
  const Journal journal(file);
  const auto records = journal.Records();
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kProcesses * kEach));
  for (const JournalRecord& record : records) {
    EXPECT_EQ(record.state, ApplicationState::Pending);
    EXPECT_EQ(record.digest, TextDigest(record.receipt));
  }
  // Only the permission bits are compared; the file-type bits are masked away.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0664u);
}

}  // namespace
}  // namespace appgen
