#include "hosts/door/telnet.h"

namespace appgen {

namespace {

constexpr char kIac = '\xff';
constexpr std::uint8_t kIacByte = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kWindowSize = 31;

// A subnegotiation longer than this is not one we read; the rest is dropped.
constexpr std::size_t kLongestSub = 64;

}  // namespace

std::string_view TelnetFilter::Greeting() {
  static constexpr char kGreeting[] = {kIac, static_cast<char>(kWill), static_cast<char>(kEcho),
                                       kIac, static_cast<char>(kWill),
                                       static_cast<char>(kSuppressGoAhead),
                                       kIac, static_cast<char>(kDo),
                                       static_cast<char>(kWindowSize)};
  return {kGreeting, sizeof kGreeting};
}

void TelnetFilter::Decode(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (state_) {
      case State::AfterCr:
        state_ = State::Data;
        if (byte == 0 || byte == '\n') break;  // CR NUL, CR LF: the CR was the line end
        [[fallthrough]];
      case State::Data:
        if (byte == kIacByte) {
          state_ = State::Command;
        } else {
          out.push_back(c);
          if (byte == '\r') state_ = State::AfterCr;
        }
        break;
      case State::Command:
        if (byte == kIacByte) {
          out.push_back(c);
          state_ = State::Data;
        } else if (byte >= kWill && byte <= kDont) {
          command_ = byte;
          state_ = State::Option;
        } else if (byte == kSb) {
          sub_.clear();
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // NOP, go-ahead, break and the rest: nothing to do
        }
        break;
      case State::Option:
        Negotiate(command_, byte);
        state_ = State::Data;
        break;
      case State::Sub:
        if (byte == kIacByte) {
          state_ = State::SubCommand;
        } else if (sub_.size() < kLongestSub) {
          sub_.push_back(c);
        }
        break;
      case State::SubCommand:
        if (byte == kIacByte) {
          if (sub_.size() < kLongestSub) sub_.push_back(c);
          state_ = State::Sub;
        } else {
          // IAC SE ends it; any other command ends a broken one as well.
          if (byte == kSe) FinishSub();
          state_ = State::Data;
        }
        break;
    }
  }
}

void TelnetFilter::Negotiate(std::uint8_t command, std::uint8_t option) {
  // Agreement to what the greeting offered needs no answer; anything else asked of us is
  // refused, and a refusal is never answered (no negotiation loops).
  const auto reply = [this, option](std::uint8_t answer) {
    replies_ += kIac;
    replies_ += static_cast<char>(answer);
    replies_ += static_cast<char>(option);
  };
  if (command == kDo && option != kEcho && option != kSuppressGoAhead) reply(kWont);
  if (command == kWill && option != kWindowSize) reply(kDont);
}

void TelnetFilter::FinishSub() {
  if (sub_.size() != 5 || static_cast<std::uint8_t>(sub_[0]) != kWindowSize) return;
  const auto word = [this](std::size_t at) {
    return static_cast<std::uint8_t>(sub_[at]) << 8 | static_cast<std::uint8_t>(sub_[at + 1]);
  };
  const TelnetWindowSize size{word(1), word(3)};
  // Zero means "unknown" to NAWS.
  if (size.columns > 0 && size.rows > 0) windowSize_ = size;
}

std::optional<TelnetWindowSize> TelnetFilter::TakeWindowSize() {
  std::optional<TelnetWindowSize> size = windowSize_;
  windowSize_.reset();
  return size;
}

std::string TelnetFilter::TakeReplies() {
  std::string replies;
  replies.swap(replies_);
  return replies;
}

std::string TelnetFilter::Encode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    out.push_back(c);
    if (c == kIac) {
      out.push_back(kIac);
    } else if (c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      out.push_back('\0');
    }
  }
  return out;
}

}  // namespace appgen
