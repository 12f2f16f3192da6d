/*
 * Serves the POST side of the receiver CGI. HandleRequest checks the method, content type,
 * declared length and the sender's hourly rate slot before reading the body under the configured
 * deadline. It then parses the multipart form, reads the application back, stores it through the
 * journal and tries to send it, with other pending ones, as netmail. A scope guard returns the
 * rate slot on every exit unless a new application was stored. CgiAnswer turns an Answer into CGI
 * headers with cross-origin handling, and ReceiveLogLine and WriteReceiveLog record one line per
 * request.
 */
#include "receive/receiver.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "files/data_lookup.h"
#include "files/files.h"
#include "form/application_layout.h"
#include "form/file_name.h"
#include "netmail/settings.h"
#include "receive/journal.h"
#include "receive/store.h"
#include "receive/multipart.h"
#include "receive/rate_limit.h"

namespace appgen {

namespace {

using Clock = std::chrono::steady_clock;

// Applications a request sends at most, its own first: with the others stored while it
// sends (a burst of posts, each finding it sending) or left from before. A long queue
// (the netmail was away for days) is left to cron's --send-pending.
constexpr std::size_t kMostPerRequest = 256;
// Fallback path for netmail.cfg when the installed data folder has no readable copy.
constexpr std::string_view kInstalledNetmailSettings = "/usr/share/appgen/netmail.cfg";

// An unset variable and an empty one both give an empty string.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Reason phrase for the Status line; any status not listed here prints "Unknown".
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

// Text from outside as one printable line: controls and bytes above 7Eh as '?', cut.
std::string Printable(std::string_view text, std::size_t most = 400) {
  // Cut to `most` bytes first, then each byte outside 20h-7Eh becomes '?', so a CR, LF or UTF-8
  // byte cannot break a log line: "a\nb" becomes "a?b".
  std::string printable;
  for (const char c : text.substr(0, most)) {
    const auto byte = static_cast<unsigned char>(c);
    printable += byte >= 0x20 && byte < 0x7F ? c : '?';
  }
  return printable;
}

// CONTENT_LENGTH must be all digits and fit size_t: "", "12 " or "-1" give nothing, which leads to
// a 411.
std::optional<std::size_t> Length(std::string_view text) {
  std::size_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Whole: every byte read; Short: input ended first; Late: the deadline passed; Failed: poll or
// read reported an error.
enum class BodyRead { Whole, Short, Late, Failed };

// Reads exactly `size` bytes from `fd` before `deadline`.
BodyRead ReadBody(int fd, std::size_t size, Clock::time_point deadline, std::string& body) {
  // The buffer is sized up front and filled in place; the time left is measured again on each
  // pass, so several slow reads share one budget.
  body.resize(size);
  std::size_t done = 0;
  while (done < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return BodyRead::Late;
    pollfd wanted{fd, POLLIN, 0};
    // poll waits at most the milliseconds left; a signal restarts the loop, which then measures
    // the time left again.
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return BodyRead::Failed;
    if (ready == 0) return BodyRead::Late;
    const ssize_t got = ::read(fd, body.data() + done, size - done);
    // EAGAIN on a non-blocking descriptor goes back to poll instead of counting as a failure.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return BodyRead::Failed;
    // A read of zero bytes means the input closed before CONTENT_LENGTH bytes arrived.
    if (got == 0) return BodyRead::Short;
    done += static_cast<std::size_t>(got);
  }
  return BodyRead::Whole;
}

// A refusal keeps the default text/plain content type and carries no extra headers.
Answer Refusal(int status, std::string sentence) { return {status, std::move(sentence), {}}; }

bool AllowedOrigin(const ReceiveConfig& config, const std::string& origin) {
  for (const std::string& allowed : config.allowOrigins)
    if (allowed == origin) return true;
  return false;
}

}  // namespace

CgiRequest CgiRequestFromEnvironment() {
  return {Variable("REQUEST_METHOD"), Variable("CONTENT_TYPE"), Variable("CONTENT_LENGTH"),
          Variable("REMOTE_ADDR"), Variable("HTTP_ORIGIN"), Variable("QUERY_STRING")};
}

std::string CgiAnswer(const Answer& answer, const ReceiveConfig* config, const std::string& origin) {
  // E.g. "Status: 429 Too Many Requests".
  std::string text = "Status: " + std::to_string(answer.status) + " " + Reason(answer.status) + "\r\n";
  text += "Content-Type: " + answer.contentType + "\r\n";
  text += "Cache-Control: no-store\r\n";
  // With no configuration, no Access-Control-Allow-Origin is written, so a page on another origin
  // cannot read the answer.
  if (config) {
    // Only an origin the configuration names is echoed; "*" only where it says "*".
    if (!origin.empty() && AllowedOrigin(*config, origin)) {
      // Vary: Origin because this header depends on who asked, so a cache does not hand one
      // origin's answer to another.
      text += "Access-Control-Allow-Origin: " + origin + "\r\nVary: Origin\r\n";
    } else if (AllowedOrigin(*config, "*")) {
      text += "Access-Control-Allow-Origin: *\r\n";
    }
  }
  // A page on another origin reads the receipt, and when to try again, only where they are
  // exposed to it.
  std::string exposed;
  for (const auto& [name, value] : answer.headers) {
    text += name + ": " + value + "\r\n";
    // Exposure list built as the headers go out, e.g. "Appgen-Receipt, Retry-After" when both are
    // present.
    if (name == kReceiptHeader || name == kRetryAfterHeader) exposed += (exposed.empty() ? "" : ", ") + name;
  }
  // Expose-Headers only matters next to an Allow-Origin, so it is added only when one was written.
  if (!exposed.empty() && text.find("Access-Control-Allow-Origin: ") != std::string::npos)
    text += "Access-Control-Expose-Headers: " + exposed + "\r\n";
  // The empty line ends the CGI header block; the sentence follows with a trailing newline.
  return text + "\r\n" + answer.sentence + "\n";
}

std::optional<NetmailPlan> ReceiverNetmailPlan(const ReceiveConfig& config, const std::string& programId,
                                               std::string& problem) {
  NetmailSettings settings;
  // The packaged netmail settings are read only when the configuration lacks the coordinator or
  // its name; otherwise `settings` stays at its defaults.
  if (!config.netmail.coordinator || !config.netmail.coordinatorName) {
    // The network's own settings, installed with the package.
    std::string path = (InstalledDataFolder() / kNetmailSettingsFile).string();
    // The installed data folder's copy is preferred, with the fixed package path as the fallback.
    if (!CanOpenForReading(path)) path = kInstalledNetmailSettings;
    try {
      // A file that gives no text leaves `settings` at its defaults for MakeNetmailPlan; one that
      // does not parse stops here, with its path in `problem`.
      if (const auto text = ReadSettingsFile(path)) settings = ParseNetmailSettings(*text);
    } catch (const SettingsError& error) {
      problem = "the netmail settings " + path + ", " + error.what();
      return std::nullopt;
    }
  }
  return MakeNetmailPlan(config.netmail, settings, programId, problem);
}

Handled HandleRequest(const CgiRequest& request, const ReceiveConfig& config, int body,
                      const std::string& programId) {
  // The deadline is fixed on entry, so time spent on the rate file counts against read-timeout.
  const Clock::time_point deadline = Clock::now() + config.readTimeout;
  Handled handled;
  const auto refuse = [&](int status, std::string sentence) {
    handled.answer = Refusal(status, std::move(sentence));
    return handled;
  };
  // The request's head, before any of its body is read.
  if (request.method != "POST") {
    // Allow names GET as well, though this handler itself takes only POST.
    handled.answer = Refusal(405, "Applications are sent here by POST, and asked after by GET.");
    handled.answer.headers.emplace_back("Allow", "GET, POST");
    return handled;
  }
  // Every check of the head runs before any body is read, so a wrong or oversized request is
  // refused without reading it.
  const std::optional<std::string> boundary = FormBoundary(request.contentType);
  if (!boundary) return refuse(415, "An application is sent as multipart/form-data.");
  const std::optional<std::size_t> length = Length(request.contentLength);
  if (!length) return refuse(411, "The request must say how long its body is.");
  // The declared length is held to max-bytes, and ReadBody reads exactly that many bytes, so the
  // body read never exceeds the limit.
  if (*length > config.maxBytes)
    return refuse(413, "An application's request is at most " + std::to_string(config.maxBytes) + " bytes.");
  const std::string unavailable = "The application cannot be stored now; please try again later.";
  std::optional<RateSlot> slot;
  // per-hour 0 skips the rate file, leaving `slot` empty, so the guard below has nothing to give
  // back.
  if (config.perHour > 0) {
    try {
      const RateDecision decision = TakeRateSlot(std::string(kRateFile), request.remoteAddress,
                                                 config.perHour, std::time(nullptr));
      if (!decision.slot) {
        handled.answer = Refusal(429, "Too many applications have come from your address in the last "
                                      "hour; please try again later.");
        // Retry-After carries the seconds TakeRateSlot reports; CgiAnswer exposes it to allowed
        // origins.
        handled.answer.headers.emplace_back(std::string(kRetryAfterHeader), std::to_string(decision.retryAfter));
        return handled;
      }
      slot = decision.slot;
    } catch (const std::system_error&) {
      // When the rate file cannot be used, the request is refused with 503 instead of being let
      // through without a limit.
      return refuse(503, unavailable);
    }
  }
  // Whatever goes wrong from here stores nothing: the slot goes back.
  struct SlotKeeper {
    std::optional<RateSlot>& slot;
    bool keep = false;
    // Runs on every return below; an error while giving the slot back is swallowed, so the answer
    // already chosen stands.
    ~SlotKeeper() {
      if (slot && !keep) {
        try {
          GiveBackRateSlot(std::string(kRateFile), *slot, std::time(nullptr));
        } catch (const std::system_error&) {
        }
      }
    }
  } keeper{slot};

  std::string text;
  // Short and Failed both answer 400; only Late answers 408.
  switch (ReadBody(body, *length, deadline, text)) {
    case BodyRead::Whole:
      break;
    case BodyRead::Late:
      return refuse(408, "The request's body did not arrive in time.");
    case BodyRead::Short:
    case BodyRead::Failed:
      return refuse(400, "The request's body ended before its stated length.");
  }
  const FormParts form = ReadFormParts(text, *boundary);
  if (!form.fault.empty()) return refuse(400, "The form is not well made: " + form.fault + ".");
  // The 'name' field must be present exactly once, though its value is never used.
  if (!OnlyPart(form, "name")) return refuse(400, "The form needs one field 'name'.");
  const FormPart* application = OnlyPart(form, "application");
  if (!application) return refuse(400, "The form needs one field 'application'.");
  // The application part must read back as a filled-in application; read.fault says why it does
  // not.
  const ReadBack read = ReadApplicationText(application->content);
  if (!read.answers) return refuse(400, "This is not an application: " + read.fault);
  // The name comes from answer 13 by the program's own rule; the form's 'name' field
  // and the file name the browser sent are never used.
  const std::string name = ApplicationFileName(AnswerTo(*read.answers, Question::BbsNumber));
  // The journal is held in an optional so it outlives the try block and SendPending can use it
  // below.
  std::optional<Journal> journal;
  Stored stored;
  try {
    journal.emplace(std::string(kJournalFile));
    // Gives the stored name, the receipt, and whether the same text had arrived before.
    stored = StoreApplication(*journal, application->content, name, request.remoteAddress);
  } catch (const std::system_error&) {
    return refuse(503, unavailable);
  } catch (const RunTimeError&) {
    return refuse(503, unavailable);
  }
  handled.stored = stored.name;
  handled.receipt = stored.receipt;
  // A repeat answers 200 with the earlier receipt, is not sent again, and gives its rate slot
  // back, since `keep` is still false.
  if (stored.earlier) {
    // Two tabs, a retry after a lost answer: the same text is one application, sent once.
    handled.answer = {200, "The application " + stored.name + " has already arrived.", {}};
    handled.answer.headers.emplace_back(std::string(kReceiptHeader), stored.receipt);
    // Never its receipt in the log: the receipt is the applicant's key to the answer.
    handled.netmail = "it had arrived before";
    return handled;
  }
  // From here the slot stays spent, whatever becomes of the netmail.
  keeper.keep = true;
  handled.answer = {201, "The application " + stored.name + " has arrived.", {}};
  handled.answer.headers.emplace_back(std::string(kReceiptHeader), stored.receipt);

  std::string problem;
  // When no plan can be made, the application stays stored and pending, and the 201 stands.
  std::optional<NetmailPlan> plan = ReceiverNetmailPlan(config, programId, problem);
  if (!plan) {
    handled.netmail = "not sent yet (" + problem + "); it is pending";
    return handled;
  }
  // A web visitor never waits for the mailer: while its session holds the coordinator's
  // busy lock, the application waits for the next request or cron's --send-pending.
  plan->busyWait = std::chrono::milliseconds(0);
  // Sends up to 256 pending applications, this one first by its receipt, without waiting for the
  // busy lock.
  const SendRound round = SendPending(*journal, *plan, kMostPerRequest, stored.receipt);
  // This summary stands only when no outcome below carries this request's receipt.
  handled.netmail = round.sending ? "not sent yet (the journal could not be read); it is pending"
                                  : "taken up by another process's sending of pending applications";
  for (const SendOutcome& outcome : round.outcomes) {
    if (outcome.receipt == stored.receipt) {
      handled.netmail = outcome.summary;
    } else {
      handled.pending.push_back(outcome.summary);
    }
  }
  return handled;
}

std::string ReceiveLogLine(std::time_t when, const std::string& address, int status,
                           const std::string& stored, const std::string& what) {
  // Local time, not UTC; the 19-character stamp fits the 32-byte buffer.
  std::tm local{};
  localtime_r(&when, &local);
  std::array<char, 32> time{};
  std::strftime(time.data(), time.size(), "%Y-%m-%d %H:%M:%S", &local);
  // An empty address or store name prints "-", so the four fields before the free text are always
  // there; the address is cut to 64 bytes, the name to 400, the text to 2000.
  return std::string(time.data()) + " " + (address.empty() ? "-" : Printable(address, 64)) + " " +
         std::to_string(status) + " " + (stored.empty() ? "-" : Printable(stored)) + " " +
         Printable(what, 2000) + "\n";
}

void WriteReceiveLog(const ReceiveConfig* config, const std::string& line) {
  if (config && !config->log.empty()) {
    // O_APPEND puts each line at the end of the file; O_NONBLOCK makes opening a FIFO with no
    // reader fail at once instead of waiting; mode 0640 applies only when the file is created.
    const int fd = ::open(config->log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0640);
    if (fd >= 0) {
      const ssize_t written = ::write(fd, line.data(), line.size());
      ::close(fd);
      // Only a complete write returns; after a partial one, the line is also written to standard
      // error.
      if (written == static_cast<ssize_t>(line.size())) return;
    }
  }
  // The prefix tells this program's lines apart in the web server's error log.
  const std::string text = "appgen-receive: " + line;
  (void)!::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace appgen
