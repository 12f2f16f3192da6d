#pragma once
// One request to the receiver, as the web server hands it to a CGI program: checked
// before its body is read whole (method, content type, size, the sender's hourly limit),
// its body read as a form post holding an application, the application stored in the
// inbox and sent on as netmail; and the answer, a status with one sentence.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "receive/receive_config.h"

namespace appgen {

// What the web server tells about the request (RFC 3875's variables).
struct CgiRequest {
  std::string method;         // REQUEST_METHOD
  std::string contentType;    // CONTENT_TYPE
  std::string contentLength;  // CONTENT_LENGTH
  std::string remoteAddress;  // REMOTE_ADDR
  std::string origin;         // HTTP_ORIGIN
  std::string query = {};     // QUERY_STRING
};

CgiRequest CgiRequestFromEnvironment();

// The answer's header that carries an application's receipt (journal.h).
inline constexpr std::string_view kReceiptHeader = "Appgen-Receipt";
// The header of a 429 that says in how many seconds to ask again.
inline constexpr std::string_view kRetryAfterHeader = "Retry-After";

struct Answer {
  int status = 201;
  std::string sentence;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the usual ones
  std::string contentType = "text/plain; charset=utf-8";      // of the sentence (or JSON)
};

// The answer as a CGI program writes it: Status, Content-Type, the origin the
// configuration allows for `origin` (Access-Control-Allow-Origin), the extra headers (a
// receipt exposed to the page where an origin is allowed), an empty line and the
// sentence. `config` may be null (it could not be read).
std::string CgiAnswer(const Answer& answer, const ReceiveConfig* config, const std::string& origin);

// What became of one request, for the answer and the log.
struct Handled {
  Answer answer;
  std::string stored;                 // the file's name in the store, when it was stored
  std::string receipt;                // its receipt
  std::string netmail;                // what became of it as netmail
  std::vector<std::string> pending;   // other applications sent on meanwhile, what became of each
};

// Handles the request whose body is readable from `body`, with the store as the current
// folder: the application stored (or known as one that arrived before) and sent on with
// what else is pending, unless another process is sending, which then sends it too. `programId` names the
// program in the messages it sends. The coordinator's busy lock is never waited for.
Handled HandleRequest(const CgiRequest& request, const ReceiveConfig& config, int body,
                      const std::string& programId);

// The plan for sending applications on, from the configuration (the coordinator from
// netmail.cfg where the configuration names none); nothing, with `problem` set, when it
// cannot work now.
std::optional<NetmailPlan> ReceiverNetmailPlan(const ReceiveConfig& config, const std::string& programId,
                                               std::string& problem);

// "2026-12-13 21:04:05 192.0.2.7 201 456-7890.123 netmail: sent ...\n": one request's
// line in the receiver's log, its fields made printable.
std::string ReceiveLogLine(std::time_t when, const std::string& address, int status,
                           const std::string& stored, const std::string& what);

// Appends `line` to the log named in the configuration, in one write; to standard error
// (the web server's error log) where there is none or it cannot be written.
void WriteReceiveLog(const ReceiveConfig* config, const std::string& line);

}  // namespace appgen
