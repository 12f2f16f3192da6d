/*
 * Wraps libvterm. The constructor creates a terminal that takes UTF-8, takes its screen layer with
 * the alternate screen enabled, and registers SetTermProp with `this` as user data. Property
 * changes for cursor visibility, cursor shape, the alternate screen and mouse mode are then kept
 * in members that the accessors read. Feed writes the program's bytes into the terminal. The
 * terminal's replies collect in libvterm's output buffer until TakeAnswers drains them. At reads a
 * cell, Rgb resolves its colours, and RowText folds them into text a person reads.
 */
#include "vterm_screen.h"

#include "pc/cp437.h"

namespace appgen::testing {

// libvterm takes rows before columns, both here and in every position below.
VtermScreen::VtermScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  vterm_ = vterm_new(rows, columns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  // `callbacks_` is a member so that it lives as long as the screen that points to it.
  callbacks_.settermprop = &VtermScreen::SetTermProp;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
  vterm_free(vterm_);
}

void VtermScreen::Feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

std::string VtermScreen::TakeAnswers() {
  // The string is sized to what libvterm holds buffered, then cut to the count that the read
  // actually returned.
  std::string answers(vterm_output_get_buffer_current(vterm_), '\0');
  answers.resize(vterm_output_read(vterm_, answers.data(), answers.size()));
  return answers;
}

std::string VtermScreen::Wheel(bool up, int column, int row) {
  // Earlier answers are thrown away so that the result holds only the bytes caused by the wheel.
  TakeAnswers();  // only the wheel's report is returned
  vterm_mouse_move(vterm_, row, column, VTERM_MOD_NONE);
  vterm_mouse_button(vterm_, up ? 4 : 5, true, VTERM_MOD_NONE);  // X11's wheel buttons
  return TakeAnswers();
}

void VtermScreen::Resize(int columns, int rows) {
  columns_ = columns;
  rows_ = rows;
  vterm_set_size(vterm_, rows, columns);
}

void VtermScreen::SetDefaultColours(std::uint32_t fg, std::uint32_t bg) {
  VTermColor foreground;
  VTermColor background;
  vterm_color_rgb(&foreground, static_cast<std::uint8_t>(fg >> 16), static_cast<std::uint8_t>(fg >> 8),
                  static_cast<std::uint8_t>(fg));
  vterm_color_rgb(&background, static_cast<std::uint8_t>(bg >> 16), static_cast<std::uint8_t>(bg >> 8),
                  static_cast<std::uint8_t>(bg));
  vterm_state_set_default_colors(vterm_obtain_state(vterm_), &foreground, &background);
  // The reset clears the screen, so cells drawn before this call do not keep the old defaults.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::Cell VtermScreen::At(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
  Cell result;
  // Only the first code point of a cell is kept; combining characters are dropped.
  result.glyph = cell.chars[0];
  result.fg = cell.fg;
  result.bg = cell.bg;
  result.blink = cell.attrs.blink != 0;
  result.bold = cell.attrs.bold != 0;
  return result;
}

std::uint32_t VtermScreen::Rgb(VTermColor colour) const {
  vterm_screen_convert_color_to_rgb(screen_, &colour);
  return static_cast<std::uint32_t>(colour.rgb.red) << 16 |
         static_cast<std::uint32_t>(colour.rgb.green) << 8 | colour.rgb.blue;
}

int VtermScreen::Index(const VTermColor& colour) {
  // Default colours and RGB colours both give -1, and only palette colours give their index.
  if (IsDefault(colour) || !VTERM_COLOR_IS_INDEXED(&colour)) return -1;
  return colour.indexed.idx;
}

std::string VtermScreen::RowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) {
    const Cell cell = At(column, row);
    const char32_t glyph = cell.glyph == 0 ? U' ' : cell.glyph;
    const std::uint32_t fg = Rgb(cell.fg);
    const std::uint32_t bg = Rgb(cell.bg);
    // A full block reads as a blank only where it covers nothing else: in its background's
    // colour, or bright (which a BBS terminal cannot put behind text). Over another colour
    // many fonts leave a hairline of that colour: it reads as the block it is.
    const bool oneColour = glyph == U' ' || glyph == U'\u00A0' || (!cell.bold && fg == bg) ||
                           (glyph == U'\u2588' && (cell.bold || fg == bg));
    if (oneColour) {
      text += ' ';
    } else if (glyph == U'\u2580' || glyph == U'\u2584') {
      // The same two halves read the same whichever half block drew them.
      const std::uint32_t top = glyph == U'\u2580' ? fg : bg;
      const std::uint32_t bottom = glyph == U'\u2580' ? bg : fg;
      AppendUtf8(text, top == bottom ? U' ' : top > bottom ? U'\u2580' : U'\u2584');
    } else {
      AppendUtf8(text, glyph);
    }
  }
  return text;
}

int VtermScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.col;
}

int VtermScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return pos.row;
}

// A static trampoline: `user` is the `this` given at construction. Properties other than these
// four are ignored, and 1 is returned for each one.
int VtermScreen::SetTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      self->cursorVisible_ = value->boolean != 0;
      break;
    case VTERM_PROP_CURSORSHAPE:
      self->cursorShape_ = value->number;
      break;
    case VTERM_PROP_ALTSCREEN:
      self->altScreen_ = value->boolean != 0;
      break;
    case VTERM_PROP_MOUSE:
      self->mouse_ = value->number;
      break;
    default:
      break;
  }
  return 1;
}

}  // namespace appgen::testing
