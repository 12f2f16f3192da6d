// The key decoder, with the screen painter after it: whatever a terminal sends, the
// characters of the keys it becomes, shown on a screen, never reach the terminal as a
// control character or escape; every control byte in the painter's output belongs to
// one of the painter's own sequences. For the Linux console, code page 437 output holds
// no byte 80h-9Fh either (the console takes them as C1 controls).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/input/key_decoder.h"
#include "hosts/terminal/text/screen_compose.h"
#include "hosts/terminal/text/screen_painter.h"
#include "pc/cp437.h"

namespace {

using namespace appgen;

[[noreturn]] void Leak(const std::string& out, std::size_t at, const char* why) {
  std::fprintf(stderr, "painter output leaks a control at byte %zu of %zu: %s\n", at, out.size(), why);
  std::abort();
}

// The painter writes CSI sequences (ESC [ parameters, an optional blank, a final
// byte), reverse index (ESC M), and CR, LF and BS for short cursor moves.
void CheckOutput(const std::string& out, OutputEncoding encoding, bool c1Controls) {
  std::size_t i = 0;
  while (i < out.size()) {
    const auto byte = static_cast<std::uint8_t>(out[i]);
    if (byte == 0x1B) {
      if (i + 1 < out.size() && out[i + 1] == 'M') {
        i += 2;
        continue;
      }
      if (i + 1 >= out.size() || out[i + 1] != '[') Leak(out, i, "escape that is not CSI");
      i += 2;
      while (i < out.size() && ((out[i] >= '0' && out[i] <= '9') || out[i] == ';' || out[i] == '?')) ++i;
      if (i < out.size() && out[i] == ' ') ++i;
      if (i >= out.size() || out[i] < '@' || out[i] > '~') Leak(out, i, "unfinished CSI");
      ++i;
      continue;
    }
    if (byte == '\r' || byte == '\n' || byte == '\b') {
      ++i;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) Leak(out, i, "C0 control");
    if (encoding == OutputEncoding::Cp437 && c1Controls && byte >= 0x80 && byte < 0xA0)
      Leak(out, i, "C1 byte to the Linux console");
    if (encoding == OutputEncoding::Utf8 && byte >= 0x80) {
      const char32_t c = NextUtf8(out, i);
      if (c >= 0x80 && c < 0xA0) Leak(out, i, "C1 control");
      continue;
    }
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the encodings and whether the terminal is the Linux console; a 0
  // byte in the rest is where the Esc delay runs out.
  const std::uint8_t mode = data[0];
  const auto input = (mode & 1) != 0 ? InputEncoding::Cp437 : InputEncoding::Utf8;
  const auto output = (mode & 2) != 0 ? OutputEncoding::Cp437 : OutputEncoding::Utf8;
  const bool c1Controls = (mode & 4) != 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  KeyDecoder decoder(input);
  std::vector<TerminalInput> keys;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\0') {
      decoder.Feed(bytes.substr(start, i - start), keys);
      if (decoder.Waiting()) decoder.Timeout(keys);
      start = i + 1;
    }
  }

  CellGrid grid;
  grid.Reset(80, 25);
  std::size_t cell = 0;
  for (const TerminalInput& key : keys) {
    if (key.kind != TerminalInput::Kind::Key) continue;
    TermCell& shown = grid.cells[cell++ % grid.cells.size()];
    shown.glyph = TerminalGlyph(key.key.character, output);
    shown.fg = 7;
  }
  ScreenPainter painter(ColourMode::Ansi16, output, c1Controls);
  std::string out;
  painter.Reset(grid.columns, grid.rows, out);
  CursorLook cursor;
  cursor.visible = true;
  cursor.column = static_cast<int>(cell % 80);
  cursor.row = static_cast<int>(cell / 80 % 25);
  painter.Paint(grid, cursor, out);
  CheckOutput(out, output, c1Controls);
  return 0;
}
