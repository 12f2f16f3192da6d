/*
 * Builds and writes a coordinator's netmail answer to one application entry. The reply is
 * addressed to answer 10's address or, for a netmail application, to its sender. It is named after
 * the applicant's answers and given a subject from the BBS name. It starts with kludges that carry
 * a fresh serial and the application's MSGID, followed by the caller's text converted to code page
 * 437. It is then written either as a stored message in the netmail folder or as a packet in the
 * outbound. The outcome carries a one-sentence summary and the reply's own MSGID.
 */
#include "inbox/reply.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "netmail/compose.h"
#include "netmail/message.h"
#include "netmail/netmail_folder.h"
#include "netmail/outbound.h"
#include "netmail/serial.h"
#include "pc/cp437.h"

namespace appgen::inbox {

namespace {

// The busy wait handed to PlaceInOutbound: 30 seconds.
constexpr std::chrono::milliseconds kBusyWait{30000};

// UTF-8 as code page 437, a character it has no glyph for as '?'.
std::string ToCp437(std::string_view text) {
  // ASCII passes through unchanged. Any other code point becomes its code page 437 byte, or '?'
  // when UnicodeToCp437 has none, so the result has one byte per code point.
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = NextUtf8(text, pos);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const auto byte = UnicodeToCp437(c)) {
      out += static_cast<char>(*byte);
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace

std::string DefaultAcceptText() {
  return "Welcome to CorvoNet!\n\n"
         "Your application has been accepted. Your node number and your line in the\n"
         "nodelist follow; please set up your mailer with the new address and poll your\n"
         "hub within the week.\n";
}

std::string DefaultDeclineText() {
  return "Thank you for applying to CorvoNet.\n\n"
         "We cannot accept your application as it stands. Please write to the coordinator\n"
         "for the reasons, and apply again when they are settled.\n";
}

std::optional<FtnAddress> OwnAddress(const ApplicationAnswers& answers) {
  std::string_view answer = AnswerTo(answers, Question::FidoAddress);
  while (!answer.empty() && (answer.front() == ' ' || answer.front() == '\t')) answer.remove_prefix(1);
  while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\t')) answer.remove_suffix(1);
  // A parse failure's explanation is not needed here. The caller only learns that answer 10 is not
  // an address.
  std::string unused;
  auto own = ParseFtnAddress(answer, unused);
  // The domain is dropped, so the reply is addressed without one.
  if (own) own->domain.clear();
  return own;
}

std::optional<FtnAddress> ReplyAddress(const Entry& entry, std::string& problem) {
  std::string unused;
  // Answer 10 always wins. The sender's address is used only for entries that came by netmail, and
  // only when it parses.
  if (auto own = OwnAddress(entry.answers)) return own;
  if (entry.kind == SourceKind::Netmail) {
    if (auto sender = ParseFtnAddress(entry.senderAddress, unused)) return sender;
  }
  problem = "Answer 10 (FIDO Address) is not a usable address and the application did not "
            "come by netmail, so there is no address to answer to.";
  return std::nullopt;
}

ReplyOutcome WriteReply(const ReplyPlan& plan, const Entry& entry, const std::string& text) {
  std::string problem;
  const auto to = ReplyAddress(entry, problem);
  if (!to) throw NetmailError(problem);
  NetmailMessage message;
  message.from = plan.from;
  message.to = *to;
  // The name falls back from Name to Handle and then to the sender's name in the message that
  // brought the application.
  std::string toName = AnswerTo(entry.answers, Question::Name);
  if (toName.empty()) toName = AnswerTo(entry.answers, Question::Handle);
  if (toName.empty()) toName = entry.senderName;
  // The applicant's texts become code page 437 before SafeHeaderText, so its limit counts the
  // bytes that are stored. plan.fromName is passed without conversion.
  message.toName = SafeHeaderText(ToCp437(toName), kNameField - 1);
  message.fromName = SafeHeaderText(plan.fromName, kNameField - 1);
  message.subject = SafeHeaderText(
      "Re: Application: " + ToCp437(AnswerTo(entry.answers, Question::BbsName)), kSubjectField - 1);
  message.attributes = attribute::kPrivate | attribute::kKillSent | attribute::kLocal;
  const std::time_t now = std::time(nullptr);
  // The local time is the written date, and its tm_gmtoff gives the kludges their UTC offset.
  localtime_r(&now, &message.written);
  // Numbered as appgen numbers its own mail: by the state file in the folder it goes to.
  const std::uint32_t serial = NextMessageSerial(plan.folder / kSerialFileName);
  // The REPLY kludge repeats the application's MSGID byte for byte, so that readers
  // thread the answer under it.
  KludgeFacts facts{message.from, message.to, serial, message.written.tm_gmtoff, plan.programId,
                    entry.msgidBytes.empty() ? entry.msgid : entry.msgidBytes};
  message.text = Kludges(facts);
  std::string_view rest = text;
  // Lines end at LF with any CR before it dropped, and each is stored ending in CR. "a\r\nb" gives
  // "a\r" and "b\r", and a final "\n" adds no empty line.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    message.text += SafeTextLine(ToCp437(line)) + '\r';
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  std::array<char, 16> serialText{};
  // The MSGID serial is eight lowercase hex digits. For example, serial 255 gives "000000ff", and
  // the packet below takes the same digits as "000000ff.pkt".
  std::snprintf(serialText.data(), serialText.size(), "%08x", static_cast<unsigned>(serial));
  ReplyOutcome outcome;
  outcome.msgid = FormatFtnAddress(message.from) + ' ' + serialText.data();
  const std::string what = "the reply to " + Cp437ToUtf8(message.toName) + " at " +
                           FormatFtnAddress(message.to);
  // With the Folder route the reply is stored as the folder's next N.msg. With any other route it
  // is packed and placed in the outbound for the destination.
  if (plan.route == NetmailRoute::Folder) {
    const unsigned number = WriteNetmailMessage(plan.folder, StoredMessageBytes(message));
    outcome.summary = "wrote " + what + " as netmail message " + std::to_string(number) +
                      ".msg in " + plan.folder.string();
  } else {
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "%08x.pkt", static_cast<unsigned>(serial));
    const Placement placement =
        PlaceInOutbound(plan.folder, message.from.zone, message.to,
                        PacketBytes(message, message.written), name.data(), {}, kBusyWait);
    outcome.summary = "wrote " + what + " in the packet " + placement.packet.string();
  }
  return outcome;
}

}  // namespace appgen::inbox
