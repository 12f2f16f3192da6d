/*
 * Asks the terminal what it can do and builds a TerminalCapabilities record from its answers.
 * Probe writes the question string, sorts each decoded TerminalInput into either an answer it
 * keeps or something to hand back, and queues the CTerm questions that a device-attributes or
 * features answer raises. RunProbe sends the questions and registers the expected cursor reports
 * with the shared KeyDecoder. It then reads the port until Probe is done or the deadline passes,
 * sending follow-ups after each read and keeping everything else as typed input. Port events are
 * merged across waits so that none is lost.
 */
#include "hosts/terminal/input/probe.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "hosts/terminal/cterm/cterm_sequences.h"

namespace appgen {

namespace {

using Kind = TerminalInput::Kind;

// A colour no palette has, set and read back: a terminal without 24-bit colours reports
// the palette entry it chose instead.
constexpr std::string_view kProbeColour = "\x1b[48;2;1;2;3m";

// The total wait: a second for Door, 300 ms otherwise.
constexpr Nanoseconds kFullDeadline = 300 * kMillisecond;
constexpr Nanoseconds kDoorDeadline = kSecond;
constexpr int kCtermPixelGraphics = static_cast<int>(CtermFeature::PixelGraphics);

// from_chars leaves value at 0 when the text does not start with digits, so an unreadable Co value
// gives 0 colours.
int Number(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Only the end of the setting is compared, so a leading "0;" or any other prefix still matches.
bool ReportsProbeColour(std::string_view setting) {
  // "0;48;2;1;2;3m", "48:2::1:2:3m" or "48:2:1:2:3m", as terminals write it.
  for (const std::string_view form : {"48;2;1;2;3m", "48:2::1:2:3m", "48:2:1:2:3m"}) {
    if (setting.ends_with(form)) return true;
  }
  return false;
}

}  // namespace

// None sends no questions at all, so no cursor report is ever expected for it.
Probe::Probe(ProbeQueries queries, bool askSize)
    : queries_(queries),
      askSize_(askSize && queries != ProbeQueries::None),
      cterm_(queries == ProbeQueries::Door) {}

std::string Probe::Queries() const {
  std::string out;
  if (queries_ == ProbeQueries::None) return out;
  if (queries_ == ProbeQueries::Full) {
    out += "\x1bP+q524742;436F\x1b\\";  // XTGETTCAP RGB;Co
    out += kProbeColour;
    out += "\x1bP$qm\x1b\\";  // DECRQSS of the colours just set
    out += "\x1b[0m";
  }
  // Save the cursor, move to row and column 255 (the terminal clamps this to its last cell), ask
  // where the cursor is, then restore it; the answer is the text size.
  if (askSize_) out += "\x1b" "7\x1b[255;255H\x1b[6n\x1b" "8";
  out += "\x1b[c";
  return out;
}

Nanoseconds Probe::Deadline() const {
  return queries_ == ProbeQueries::Door ? kDoorDeadline : kFullDeadline;
}

bool Probe::Take(const TerminalInput& input) {
  switch (input.kind) {
    case Kind::DeviceAttributes:
      result_.answered = true;
      result_.attributes = input.parameters;
      result_.sixel = result_.sixel || input.sixel;
      if (input.cterm) {
        result_.cterm = true;
        // Only the numbers from kCtermVersionStart onward are the version; the ones before it
        // spell the marker.
        result_.ctermVersion.assign(input.parameters.begin() + kCtermVersionStart,
                                    input.parameters.end());
        cterm_.TakeAttributes(followUp_);
      }
      return true;
    case Kind::CtermFeatures:
      result_.ctermFeatures = input.parameters;
      result_.sixel = result_.sixel || result_.HasCtermFeature(kCtermPixelGraphics);
      cterm_.TakeFeatures(result_.ctermFeatures, followUp_);
      return true;
    case Kind::CtermFontState:
      // A font-state report counts only while cterm_ is waiting for one; otherwise it goes back to
      // the caller as input.
      if (!cterm_.TakeFontState()) return false;
      result_.ctermFontSlot = input.parameters[1];
      return true;
    case Kind::CursorPosition:
      if (!askSize_) return false;
      result_.rows = input.row;
      result_.columns = input.column;
      return true;
    case Kind::StatusString:
      // Once any answer shows 24-bit colour, later answers cannot clear it.
      result_.directColour = result_.directColour || (input.valid && ReportsProbeColour(input.text));
      return true;
    case Kind::Capability:
      if (input.valid && input.text == "RGB") result_.directColour = true;
      if (input.valid && input.text == "Co") result_.colours = Number(input.value);
      return true;
    case Kind::WindowReport:
    case Kind::TerminalName:
      return true;
    // Returning false makes RunProbe keep these as keys typed during the probe.
    case Kind::Key:
    case Kind::CtrlBreak:
    case Kind::ViewScroll:
      return false;
  }
  return false;
}

std::string Probe::FollowUp() {
  // Hands over the queued questions and empties the queue, so each one is sent once.
  return std::exchange(followUp_, std::string());
}

bool Probe::Done() const {
  if (queries_ == ProbeQueries::None) return true;
  return result_.answered && cterm_.Answered();
}

ProbeInput RunProbe(TerminalPort& port, KeyDecoder& decoder, Probe& probe) {
  ProbeInput input;
  if (probe.Done()) return input;
  if (!port.Write(probe.Queries())) {
    input.events.closed = true;
    return input;
  }
  // This must happen before any reading; otherwise `ESC[1;5R` would be decoded as Ctrl+F3.
  for (int i = 0; i < probe.CursorReports(); ++i) decoder.ExpectCursorReport();
  const Nanoseconds deadline = port.Now() + probe.Deadline();
  Nanoseconds lastInput = port.Now();
  std::vector<TerminalInput> decoded;
  while (!probe.Done()) {
    // An answer cut by the deadline is read to its end, not left to come out as keys.
    const bool inAnswer = decoder.Waiting() && !decoder.EscPending() && !decoder.InPaste();
    // For example, with a 300 ms deadline, an answer still half-read at 290 ms keeps the loop
    // going until 500 ms after its last byte.
    const Nanoseconds until =
        inAnswer ? std::max(deadline, lastInput + KeyDecoder::kQuietTime) : deadline;
    if (port.Now() >= until) break;
    PortEvents events = port.Wait(until, false);
    input.events.resized = input.events.resized || events.resized;
    input.events.suspend = input.events.suspend || events.suspend;
    input.events.resumed = input.events.resumed || events.resumed;
    // The first nonzero end signal is kept, and later ones do not overwrite it.
    if (input.events.endSignal == 0) input.events.endSignal = events.endSignal;
    if (events.closed || events.endSignal != 0) {
      input.events.closed = input.events.closed || events.closed;
      break;
    }
    // A wait that ends with no bytes goes around the loop again, where the time check decides
    // whether to stop.
    if (events.bytes.empty()) continue;
    lastInput = port.Now();
    decoded.clear();
    decoder.Feed(events.bytes, decoded);
    for (const TerminalInput& item : decoded) {
      if (!probe.Take(item)) input.typed.push_back(item);
    }
    const std::string more = probe.FollowUp();
    if (!more.empty() && !port.Write(more)) {
      input.events.closed = true;
      break;
    }
  }
  // A terminal that did not answer will not answer these later.
  decoder.ForgetCursorReports();
  return input;
}

}  // namespace appgen
