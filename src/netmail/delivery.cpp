/*
 * Turns a saved application's 41 lines into one netmail message and hands it either to the
 * tosser's netmail folder as a stored message or to the mailer's outbound as a packet.
 * MakeNetmailPlan runs first and fixes the route, folder, coordinator and attach choice.
 * DeliverApplication later takes that plan, checks the folder again for an attach, fills the
 * header from the form's answers or the door caller, writes the kludges and safe body lines, and
 * picks the MSGID number. ReadDeliveredText undoes the body layout DeliverApplication writes, door
 * lines included. Failures come back as a DeliveryOutcome sentence rather than as an exception.
 */
#include "netmail/delivery.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>

#include "netmail/attach_spool.h"
#include "netmail/compose.h"
#include "netmail/message.h"
#include "netmail/netmail_folder.h"
#include "netmail/outbound.h"
#include "netmail/serial.h"

namespace appgen {

namespace {

// Questions whose answers the message uses (1-based, as the form numbers them).
constexpr std::size_t kNameQuestion = 2;
constexpr std::size_t kHandleQuestion = 1;
constexpr std::size_t kAddressQuestion = 10;
constexpr std::size_t kBbsNameQuestion = 12;
constexpr std::size_t kApplicationLines = 41;
constexpr std::string_view kLabelEnd = ":  ";
constexpr std::string_view kSubjectStart = "Application: ";
// A door's lines above the application.
constexpr std::string_view kDoorFirstLine = "Application of a caller of the door at ";
constexpr std::string_view kDoorCallerLine = "Caller: ";
// The longest name the form saves under (an 8.3 name).
constexpr std::size_t kMostSavedName = 12;

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The answer to `question`: its line (separators between) after the label.
std::string_view Answer(const std::vector<std::string>& lines, std::size_t question) {
  // Even indexes hold separators, so question q's line is at 2q - 1: question 1 is at index 1,
  // question 10 at 19 and question 12 at 23. With 41 lines the last index is 40.
  const std::size_t index = 2 * question - 1;
  if (index >= lines.size()) return {};
  const std::string_view line = lines[index];
  // Only the first ":  " counts, so an answer may itself contain that sequence. A line without it
  // gives an empty answer.
  const std::size_t end = line.find(kLabelEnd);
  return end == std::string_view::npos ? std::string_view{}
                                       : Trimmed(line.substr(end + kLabelEnd.size()));
}

// Why `folder` (the netmail folder or the outbound, as `what` says) cannot take a
// message; empty when it can.
std::string FolderProblem(const std::string& folder, const char* what) {
  std::error_code error;
  // The error_code form does not throw. A missing folder or a failed lookup leaves a status that
  // exists() rejects.
  const auto status = std::filesystem::status(folder, error);
  const std::string named = std::string(what) + " '" + folder + "'";
  if (!std::filesystem::exists(status)) return named + " does not exist";
  if (!std::filesystem::is_directory(status)) return named + " is not a folder";
  // Both write and search permission are needed to create files inside the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return named + " is not writable";
  return {};
}

std::string Recipient(const NetmailPlan& plan) {
  return plan.coordinatorName + " at " + FormatFtnAddress(plan.coordinator);
}

}  // namespace

std::optional<NetmailPlan> MakeNetmailPlan(const NetmailRequest& request,
                                           const NetmailSettings& settings,
                                           const std::string& programId, std::string& problem) {
  if (!request.netmailFolder.empty() && !request.outboundFolder.empty()) {
    problem =
        "--netmail and --outbound cannot be combined: choose the tosser's netmail folder or the "
        "mailer's outbound";
    return std::nullopt;
  }
  NetmailPlan plan;
  const bool outbound = !request.outboundFolder.empty();
  const std::string& folder = outbound ? request.outboundFolder : request.netmailFolder;
  plan.route = outbound ? NetmailRoute::Outbound : NetmailRoute::Folder;
  problem = FolderProblem(folder, outbound ? "the outbound folder" : "the netmail folder");
  if (!problem.empty()) return std::nullopt;
  // The path is made absolute and normalized so that the length check below and the paths written
  // into messages measure the same string.
  plan.folder = std::filesystem::absolute(folder).lexically_normal();
  // Command-line values win over the network's settings. When neither gives a coordinator name,
  // the plan keeps its default "Coordinator".
  if (request.coordinator) {
    plan.coordinator = *request.coordinator;
  } else if (settings.coordinator) {
    plan.coordinator = *settings.coordinator;
  } else {
    problem = std::string(outbound ? "--outbound" : "--netmail") +
              " needs the coordinator's address (--coordinator, or the network's " +
              std::string(kNetmailSettingsFile) + ")";
    return std::nullopt;
  }
  if (request.coordinatorName) {
    plan.coordinatorName = *request.coordinatorName;
  } else if (settings.coordinatorName) {
    plan.coordinatorName = *settings.coordinatorName;
  }
  plan.from = request.from;
  plan.attach = request.attach;
  plan.programId = programId;
  if (plan.attach) {
    if (const std::string why = AttachFolderProblem(plan.folder); !why.empty()) {
      problem = "--attach cannot send from the folder '" + plan.folder.string() + "': " + why;
      return std::nullopt;
    }
    // Only the netmail-folder route puts the copy's full path into the 72-byte subject, whose last
    // byte is its NUL. The folder, 16 characters of spool path and a 12-character 8.3 name must
    // fit in 71 bytes, so the folder may be at most 43 characters long; "/var/spool/fido/netmail"
    // (23) passes.
    if (plan.route == NetmailRoute::Folder &&
        plan.folder.string().size() + kAttachPathOverhead + kMostSavedName > kSubjectField - 1) {
      problem = "--attach with --netmail needs a folder path of at most " +
                std::to_string(kSubjectField - 1 - kAttachPathOverhead - kMostSavedName) +
                " characters: the message's subject (71 at most) names the attached file";
      return std::nullopt;
    }
  }
  return plan;
}

DeliveryOutcome DeliverApplication(const NetmailPlan& plan, const std::string& savedName,
                                   const std::vector<std::string>& lines,
                                   const std::optional<DoorCaller>& caller, const StopWaiting& stop) {
  std::error_code ignored;
  const std::filesystem::path savedPath =
      std::filesystem::absolute(savedName, ignored).lexically_normal();
  const auto failed = [&](const std::string& why) {
    return DeliveryOutcome{false, savedName + " was not sent to " + Recipient(plan) + ": " + why +
                                      "; the application is saved as " + savedPath.string()};
  };
  // The attached copy, removed again unless the mail naming it was written.
  struct Attachment {
    std::filesystem::path copy;
    bool sent = false;
    // This is declared before the try so it outlives every return inside it. Each failed return, a
    // caught exception included, deletes the spool copy and its folder; only the two successful
    // writes set `sent` first.
    ~Attachment() {
      if (!copy.empty() && !sent) RemoveAttachment(copy);
    }
  } attachment;
  try {
    if (lines.size() != kApplicationLines) {
      return failed("it has " + std::to_string(lines.size()) + " lines, not 41");
    }
    NetmailMessage message;
    if (plan.from) {
      message.from = *plan.from;
    } else {
      std::string problem;
      const std::string_view answer = Answer(lines, kAddressQuestion);
      const auto address = ParseFtnAddress(answer, problem);
      if (!address) {
        return failed("answer 10 (FIDO Address) '" + SafeHeaderText(answer, 40) +
                      "' is not a usable address (" + problem + "), so give yours with --from");
      }
      message.from = *address;
    }
    message.to = plan.coordinator;
    // A door names the caller by real name, else by alias, and never falls back to the form's
    // handle. Otherwise answer 2 is used, then answer 1. "Applicant" covers an empty result in
    // either case.
    std::string_view fromName =
        caller ? std::string_view(caller->name.empty() ? caller->alias : caller->name)
               : Answer(lines, kNameQuestion);
    if (fromName.empty() && !caller) fromName = Answer(lines, kHandleQuestion);
    if (fromName.empty()) fromName = "Applicant";
    message.fromName = SafeHeaderText(fromName, kNameField - 1);
    message.toName = SafeHeaderText(plan.coordinatorName, kNameField - 1);
    message.attributes = attribute::kPrivate | attribute::kKillSent | attribute::kLocal;
    if (plan.attach) {
      // The folder is checked again at send time because the plan is made before the program runs.
      if (const std::string why = AttachFolderProblem(plan.folder); !why.empty()) {
        return failed("the folder " + plan.folder.string() + " cannot hold a file to attach: " + why);
      }
      std::string bytes;
      // The copy is made from the lines with CRLF line ends, not from the saved file's bytes.
      for (const std::string& line : lines) bytes += line + "\r\n";
      attachment.copy = SpoolAttachment(plan.folder, savedPath.filename().string(), bytes);
      // A stored message names the file by its path; mail in transit (a packet) by its
      // name alone, as a tosser packs it: the path means nothing on the far side.
      message.subject = plan.route == NetmailRoute::Folder ? attachment.copy.string()
                                                           : attachment.copy.filename().string();
      // MakeNetmailPlan bounded only the folder's length, so the actual copy's path or name is
      // measured here against the 71 bytes the subject holds.
      if (message.subject.size() > kSubjectField - 1) {
        return failed("the attached copy's path " + attachment.copy.string() +
                      " is longer than the 71 characters a file attach's subject holds");
      }
      message.attributes |= attribute::kFileAttached;
    } else {
      message.subject =
          SafeHeaderText(std::string(kSubjectStart) + std::string(Answer(lines, kBbsNameQuestion)),
                         kSubjectField - 1);
    }
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &message.written);
    // The same serial names the MSGID and, on the outbound route, the packet file.
    const std::uint32_t serial = plan.serial ? *plan.serial : NextMessageSerial(plan.folder / kSerialFileName);
    message.text = Kludges(
        KludgeFacts{message.from, message.to, serial, message.written.tm_gmtoff, plan.programId});
    // These three lines are what ReadDeliveredText looks for: the first line, the "Caller: " line
    // and an empty line before the 41.
    if (caller) {
      message.text +=
          SafeTextLine(std::string(kDoorFirstLine) + FormatFtnAddress(message.from)) +
          '\r';
      message.text +=
          SafeTextLine(std::string(kDoorCallerLine) + caller->alias + ", node " + std::to_string(caller->node)) +
          '\r';
      message.text += '\r';
    }
    for (const std::string& line : lines) message.text += SafeTextLine(line) + '\r';

    const std::string sent = "sent " + savedName + " to " + Recipient(plan);
    const std::string attached =
        plan.attach ? " with the file attached (its copy " + attachment.copy.string() + ")" : "";
    if (plan.route == NetmailRoute::Folder) {
      // attachment.sent is set only after the write returns, so a write that throws still removes
      // the copy.
      const unsigned number = WriteNetmailMessage(plan.folder, StoredMessageBytes(message));
      attachment.sent = true;
      return {true, sent + " as netmail message " + std::to_string(number) + ".msg in " +
                        plan.folder.string() + attached};
    }
    std::array<char, 16> name{};
    // Example: serial 0x2a gives "0000002a.pkt". Eight hex digits plus ".pkt" fit the 16-byte
    // buffer.
    std::snprintf(name.data(), name.size(), "%08x.pkt", static_cast<unsigned>(serial));
    // The attached copy is passed along with the packet bytes. Waiting on a node held busy is
    // bounded by plan.busyWait and may be ended early by stop.
    const Placement placement =
        PlaceInOutbound(plan.folder, message.from.zone, message.to,
                        PacketBytes(message, message.written), name.data(),
                        plan.attach ? std::vector<std::filesystem::path>{attachment.copy}
                                    : std::vector<std::filesystem::path>{},
                        plan.busyWait, stop);
    attachment.sent = true;
    return {true, sent + " in the packet " + placement.packet.string() + attached};
  } catch (const NetmailError& error) {
    return failed(error.what());
  } catch (const std::exception& error) {
    return failed(error.what());
  }
}

std::optional<DeliveredText> ReadDeliveredText(std::string_view text, std::string& problem) {
  std::vector<std::string> body = BodyLines(text);
  while (!body.empty() && body.back().empty()) body.pop_back();
  DeliveredText delivered;
  std::size_t first = 0;
  if (!body.empty() && body[0].starts_with(kDoorFirstLine)) {
    if (body.size() < 3 || !body[1].starts_with(kDoorCallerLine) || !body[2].empty()) {
      problem = "Its text starts as a door's does but does not go on with the caller's line "
                "and an empty line.";
      return std::nullopt;
    }
    delivered.caller = body[1];
    first = 3;
  }
  // first is 3 only when body has at least 3 lines, so the subtraction never wraps. A door's
  // message needs 44 lines and a plain one 41.
  if (body.size() - first != kApplicationLines) {
    problem = "Its text has " + std::to_string(body.size() - first) + " lines where an "
              "application has " + std::to_string(kApplicationLines) + ".";
    return std::nullopt;
  }
  delivered.lines.assign(body.begin() + static_cast<std::ptrdiff_t>(first), body.end());
  return delivered;
}

}  // namespace appgen
