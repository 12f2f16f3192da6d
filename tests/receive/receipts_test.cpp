// The way back to the web applicant: the coordinator's replies read from the hub's
// netmail folder as appgen-inbox writes them, and the receipt a page asks after, answered
// without telling anything about another application.

#include <gtest/gtest.h>

#include <set>

#include "inbox/reply.h"
#include "netmail/message.h"
#include "netmail/netmail_folder.h"
#include "receive/receipts.h"
#include "receive/replies.h"
#include "testing/testing.h"

namespace appgen {
namespace {

namespace fs = std::filesystem;

// kHub is the hub that relays web applications, and kCoordinator is the node the replies come
// from. WebApplication's sender address matches kHub.
const FtnAddress kHub{93, 100, 1, 0, {}};
const FtnAddress kCoordinator{93, 100, 2, 0, {}};

// An application that came to the coordinator from the hub (its answer 10 no address).
inbox::Entry WebApplication(const std::string& msgid) {
  // The msgid given here is what WriteReply's reply names, and what RepliesInFolder then gives
  // back as replyTo.
  inbox::Entry entry;
  entry.kind = inbox::SourceKind::Netmail;
  entry.senderAddress = "93:100/1";
  entry.senderName = "Ann Åberg";
  entry.msgid = msgid;
  entry.answers[static_cast<std::size_t>(Question::Name)] = "Ann Åberg";
  entry.answers[static_cast<std::size_t>(Question::FidoAddress)] = "none yet";
  entry.answers[static_cast<std::size_t>(Question::BbsName)] = "Corvid's Nest";
  return entry;
}

// Every reply in this test is written straight into the given folder as the coordinator.
inbox::ReplyPlan CoordinatorsPlan(const fs::path& folder) {
  return {NetmailRoute::Folder, folder, kCoordinator, "Munin", "appgen-inbox test"};
}

TEST(CollectedAnswers, AreTheCoordinatorsRepliesToTheHubAsTheInboxWritesThem) {
  testing::TempFolder folder;
  // The nodelist line holds ø, which code page 437 cannot carry. The check on yes.nodelistLine
  // expects "?" in its place.
  const std::string accepted = "Welcome to CorvoNet!\n\nYour node number: 93:100/6\nYour nodelist line:\n"
                               ",6,Corvid's_Nest,Tromsø,Ann_Åberg,-Unpublished-,300,XA\n";
  // The acceptance is written first and lands in 2.msg. The decline follows with the default
  // decline text.
  inbox::WriteReply(CoordinatorsPlan(folder.path()), WebApplication("93:100/1 0000000a"), accepted);
  inbox::WriteReply(CoordinatorsPlan(folder.path()), WebApplication("93:100/1 0000000b"),
                    inbox::DefaultDeclineText());
  // Around them: the tosser's high-water mark, a message without REPLY, a reply to
  // another system, and bytes that are no message.
  NetmailMessage plain;
  // plain has a MSGID but no REPLY kludge, so it answers nothing and must not be collected.
  plain.from = kCoordinator;
  plain.to = kHub;
  plain.text = "\x01MSGID: 93:100/2 12345678\rJust a note\r";
  WriteNetmailMessage(folder.path(), StoredMessageBytes(plain));
  // elsewhere has a REPLY but is addressed to node 7, not the hub, so it is skipped as well.
  NetmailMessage elsewhere = plain;
  elsewhere.to = FtnAddress{93, 100, 7, 0, {}};
  elsewhere.text = "\x01REPLY: 93:100/7 00000001\rYour answer\r";
  WriteNetmailMessage(folder.path(), StoredMessageBytes(elsewhere));
  // 190 zero bytes in 1.msg and a 5-byte 99.msg are not messages. They must be passed over without
  // stopping the scan.
  testing::WriteFile(folder / "1.msg", std::string(190, '\0'));
  testing::WriteFile(folder / "99.msg", "short");

  // Only the two replies to the hub come back, the acceptance first.
  const std::vector<ReplyText> answers = RepliesInFolder(folder.path(), kHub);
  ASSERT_EQ(answers.size(), 2u);
  const ReplyText& yes = answers[0];
  EXPECT_EQ(yes.replyTo, "93:100/1 0000000a");
  EXPECT_EQ(yes.file, folder / "2.msg");
  EXPECT_EQ(yes.subject, "Re: Application: Corvid's Nest");
  EXPECT_EQ(yes.node, "93:100/6");
  EXPECT_EQ(yes.nodelistLine, ",6,Corvid's_Nest,Troms?,Ann_Åberg,-Unpublished-,300,XA")
      << "code page 437 has Å but no ø";
  // Kludge lines are removed and the message's CR line ends become newlines again, which is why
  // the text starts with two "\n".
  EXPECT_EQ(yes.text.find('\x01'), std::string::npos) << "no kludge in the text";
  EXPECT_TRUE(yes.text.starts_with("Welcome to CorvoNet!\n\nYour node number: 93:100/6\n")) << yes.text;
  // An ISO date with an offset has 25 characters (10 for the date, "T", 8 for the time, 6 for
  // "+HH:MM"), with the "T" at index 10.
  EXPECT_TRUE(yes.date.size() == 25 && yes.date[10] == 'T') << "with its TZUTC offset: " << yes.date;
  // A decline carries no node number, so node and nodelistLine stay empty.
  const ReplyText& no = answers[1];
  EXPECT_EQ(no.replyTo, "93:100/1 0000000b");
  EXPECT_EQ(no.node, "");
  EXPECT_EQ(no.nodelistLine, "");
  EXPECT_EQ(no.text, inbox::DefaultDeclineText());
}

TEST(CollectedAnswers, NeedANodeNumberToBeAnAcceptance) {
  // A nodelist line with no node address after "Your node number:" does not make an acceptance, so
  // both fields stay empty.
  StoredMessage message;
  message.text = "\x01REPLY: 93:100/1 0000000c\rYour nodelist line:\r,6,X,Y,Z,-Unpublished-,300\r"
                 "Your node number: soon\r";
  const auto answer = ReplyInMessage(message);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->node, "");
  EXPECT_EQ(answer->nodelistLine, "");
  // An empty REPLY value means the message answers nothing, so no ReplyText comes back at all.
  message.text = "\x01REPLY: \rno reply to anything\r";
  EXPECT_FALSE(ReplyInMessage(message));
}

// Each case turns an FTN date and its TZUTC into ISO 8601. "0100" becomes "+01:00" and "-0500"
// keeps its sign. An empty or malformed TZUTC such as "1" adds no offset. Two-digit years map 99
// to 1999 and 26 and 30 to 20xx, and a space-padded day is read. An unknown month, day 32 or
// another layout returns the input unchanged.
TEST(CollectedAnswers, DatesAreWrittenAsIso8601) {
  const struct {
    const char* ftn;
    const char* tzutc;
    const char* iso;
  } cases[] = {
      {"14 Dec 26  10:02:03", "0100", "2026-12-14T10:02:03+01:00"},
      {"01 Jan 99  00:00:00", "-0500", "1999-01-01T00:00:00-05:00"},
      {" 5 Feb 30  23:59:59", "", "2030-02-05T23:59:59"},
      {"14 Dec 26  10:02:03", "1", "2026-12-14T10:02:03"},
      {"14 Foo 26  10:02:03", "0100", "14 Foo 26  10:02:03"},
      {"32 Dec 26  10:02:03", "", "32 Dec 26  10:02:03"},
      {"Mon 14 Dec 26 10:02", "", "Mon 14 Dec 26 10:02"},
  };
  for (const auto& c : cases) EXPECT_EQ(IsoDate(c.ftn, c.tzutc), c.iso) << c.ftn << " " << c.tzutc;
}

TEST(Receipts, AreThirtyTwoHexDigitsAndNothingElse) {
  // Both lowercase and uppercase hex go in; the receipt comes out in lowercase.
  const std::string hex = "0123456789abcdef0123456789ABCDEF";
  EXPECT_EQ(ReceiptInQuery("receipt=" + hex), "0123456789abcdef0123456789abcdef");
  // Refused queries: empty, no value, 31 or 33 digits, another parameter before or after, a
  // capitalised key, a percent escape, a non-hex digit and a 100000-character value.
  for (const std::string& query :
       {std::string(), std::string("receipt="), "receipt=" + hex.substr(1), "receipt=" + hex + "0", "receipt=" + hex + "&x=1",
        "x=1&receipt=" + hex, "Receipt=" + hex, "receipt=" + hex.substr(2) + "%41", "receipt=" + hex.substr(1) + "g",
        "receipt=" + std::string(100000, 'a')}) {
    // Only the first 80 characters go into a failure message, so the long case cannot flood the
    // output.
    EXPECT_FALSE(ReceiptInQuery(query)) << query.substr(0, 80);
  }
  // Differing in the first or the last digit is enough to fail. Two empty strings do not match.
  EXPECT_TRUE(SameReceipt(hex, hex));
  EXPECT_FALSE(SameReceipt(hex, "1" + hex.substr(1)));
  EXPECT_FALSE(SameReceipt(hex, hex.substr(0, 31) + "0"));
  EXPECT_FALSE(SameReceipt("", "")) << "an empty receipt matches nothing";
}

// A ReceiptState with an empty sent string and no answer gives null for both "sent" and
// "answered". The receipt itself never appears in the JSON.
TEST(Receipts, StateIsJsonWithEveryCharacterEscaped) {
  ReceiptState state{"r", "2026-12-14T10:00:00Z", "", std::nullopt};
  EXPECT_EQ(StateJson(state), R"({"arrived":"2026-12-14T10:00:00Z","sent":null,"answered":null})");
  state.sent = "2026-12-14T10:00:01Z";
  state.answer = ReplyText{"m", "", "2026-12-14T11:00:00+01:00", "Re: \"Nest\"", "a\\b\n\x01\x7f Å\t", "93:100/6", ",6,X"};
  EXPECT_EQ(StateJson(state),
            R"({"arrived":"2026-12-14T10:00:00Z","sent":"2026-12-14T10:00:01Z","answered":{"date":"2026-12-14T11:00:00+01:00",)"
            R"("subject":"Re: \"Nest\"","text":"a\\b\n\u0001\u007f Å\t","node":"93:100/6","nodelistLine":",6,X"}})");
}

// Hostile questions from one address, and what they may learn.
TEST(Receipts, HostileQuestionsLearnNothingOfAnotherApplication) {
  testing::TempFolder folder;
  // The per-address count of misses is kept in this file. The last check reads it back to be sure
  // no receipt is written there.
  const fs::path misses = folder / "misses";
  const std::string mine = "00112233445566778899aabbccddeeff";
  const std::string theirs = "ffeeddccbbaa99887766554433221100";
  // theirs is answered with text the other cases must never reveal; mine has only arrived.
  const std::vector<ReceiptState> states = {
      {theirs, "2026-12-14T09:00:00Z", "2026-12-14T09:00:01Z",
       ReplyText{"x", "", "2026-12-14T10:00:00Z", "Re: Application: Theirs", "secret words", "93:100/6", ",6,T"}},
      {mine, "2026-12-14T09:30:00Z", "", std::nullopt},
  };
  int lookups = 0;
  // The lookup counts its calls so the test can show that a malformed query never reaches the
  // store.
  const ReceiptLookup lookup = [&](std::string_view receipt) -> std::optional<ReceiptState> {
    ++lookups;
    for (const ReceiptState& state : states)
      if (state.receipt == receipt) return state;
    return std::nullopt;
  };
  // A fixed clock keeps the hour's miss allowance the same on every run.
  const std::time_t now = 1'800'000'000;
  const auto ask = [&](const std::string& query, const std::string& address = "192.0.2.7") {
    // The request's fourth field is the client address; every guess below comes from the same
    // default one.
    return AnswerReceiptQuery({"GET", "", "", address, "", query}, misses, lookup, now);
  };
  // Well-formed but unknown receipts get 404 and anything malformed gets 400. Neither kind may
  // carry JSON or any of the other application's words.
  const struct {
    const char* what;
    std::string query;
    int status;
  } cases[] = {
      {"unknown", "receipt=0123456789abcdef0123456789abcdef", 404},
      {"one digit off another's", "receipt=" + theirs.substr(0, 31) + "1", 404},
      {"too long", "receipt=" + theirs + "00", 400},
      {"another's with more after it", "receipt=" + theirs + "&receipt=" + mine, 400},
      {"not hex", "receipt=" + std::string(32, 'z'), 400},
      {"a list", "receipt=*", 400},
      {"nothing", "", 400},
  };
  for (const auto& c : cases) {
    const Answer answer = ask(c.query);
    EXPECT_EQ(answer.status, c.status) << c.what;
    EXPECT_EQ(answer.sentence.find("Theirs"), std::string::npos) << c.what;
    EXPECT_EQ(answer.sentence.find("secret"), std::string::npos) << c.what;
    EXPECT_EQ(answer.contentType.find("json"), std::string::npos) << c.what;
  }
  // Only "unknown" and "one digit off" were well formed. The five 400 cases never reached lookup.
  EXPECT_EQ(lookups, 2) << "only the well-formed receipts were looked up";

  // The page's own receipt gets 200 and its JSON, with sent null because its sent string is empty.
  const Answer own = ask("receipt=" + mine);
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.contentType, "application/json");
  EXPECT_EQ(own.sentence, R"({"arrived":"2026-12-14T09:30:00Z","sent":null,"answered":null})");

  // A thousand guesses: after the hour's allowance every one is refused, the page's own
  // receipt among them, and nothing is looked up for them.
  std::set<int> seen;
  // Only 404 answers use up the allowance: the 400s and the 200 above are not counted. Starting at
  // 2 makes notFound the address's total number of misses.
  int notFound = 2;  // the two above
  for (int k = 0; k < 1000; ++k) {
    char guess[48];
    // "%032x" pads each guess to 32 hex digits. k*7919+1 stays below 8 million for k under 1000,
    // so every guess is distinct and none equals mine or theirs.
    std::snprintf(guess, sizeof guess, "receipt=%032x", k * 7919 + 1);
    const Answer answer = ask(guess);
    seen.insert(answer.status);
    if (answer.status == 404) ++notFound;
    EXPECT_EQ(answer.sentence.find("secret"), std::string::npos);
  }
  // Once the allowance is spent, every later answer is 429; no 200 or 400 appears among the
  // guesses.
  EXPECT_EQ(seen, (std::set<int>{404, 429}));
  EXPECT_EQ(notFound, kMostReceiptMissesPerHour);
  const int lookupsBefore = lookups;
  // Even the correct receipt is refused after the allowance, and the unchanged lookup count shows
  // the store was not consulted.
  const Answer blocked = ask("receipt=" + theirs);
  EXPECT_EQ(blocked.status, 429) << "a right guess after the allowance tells nothing either";
  EXPECT_EQ(lookups, lookupsBefore);
  // The refusal carries a Retry-After header, so a page can tell when to ask again.
  EXPECT_NE(std::find_if(blocked.headers.begin(), blocked.headers.end(),
                         [](const auto& header) { return header.first == "Retry-After"; }),
            blocked.headers.end());
  // Another address is not held up by the guesser.
  EXPECT_EQ(ask("receipt=" + mine, "192.0.2.8").status, 200);
  // And the state file names no receipt.
  EXPECT_EQ(testing::ReadFile(misses).find(mine.substr(0, 8)), std::string::npos);
}

}  // namespace
}  // namespace appgen
