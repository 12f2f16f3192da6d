#pragma once
// Telnet on a socket the BBS hands over: commands taken out of what the caller sends,
// the window size they report, and what the door sends made safe for the protocol.
// No I/O: bytes in, bytes out, so every case is checked from a table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace appgen {

struct TelnetWindowSize {
  int columns = 0;
  int rows = 0;
  bool operator==(const TelnetWindowSize&) const = default;
};

class TelnetFilter {
 public:
  // What the door says at the start: it echoes and suppresses go-ahead (so the caller's
  // terminal sends each key at once and echoes nothing), and asks for the window size.
  static std::string_view Greeting();

  // The caller's bytes with telnet commands taken out, appended to `out`: IAC IAC is a
  // byte FFh, CR NUL and CR LF a lone CR (Enter). Sequences may be split across calls.
  void Decode(std::string_view bytes, std::string& out);

  // The window size last reported (NAWS), once; nothing if none came since.
  std::optional<TelnetWindowSize> TakeWindowSize();
  // Answers to the caller's option requests, to be sent back; empty if none.
  std::string TakeReplies();

  // The door's bytes for the wire: FFh doubled, a CR not followed by LF sent as CR NUL.
  static std::string Encode(std::string_view bytes);

 private:
  enum class State : std::uint8_t { Data, AfterCr, Command, Option, Sub, SubCommand };

  void Negotiate(std::uint8_t command, std::uint8_t option);
  void FinishSub();

  State state_ = State::Data;
  std::uint8_t command_ = 0;
  std::string sub_;  // a subnegotiation's bytes so far
  std::optional<TelnetWindowSize> windowSize_;
  std::string replies_;
};

}  // namespace appgen
