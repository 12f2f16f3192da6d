#pragma once
// The text view: the program's screens as the page draws them in ordinary HTML (menu
// buttons, a document page, a question's field, the closing message, the exit screen's
// texts), told to the page as JSON. It is a second way to show the same PC: what it
// describes is read from the adapter's text memory at each of the program's waits, and
// what the person does there goes to the program as the keys a PC's keyboard would give.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/adapter.h"
#include "pc/keyboard.h"

namespace appgen {

class TextView {
 public:
  // At each wait for a key (the buffer empty): a key the view presses itself before
  // anything is shown. At a document's opening it moves through the document once, a
  // line at a time, to learn its lines, and comes back to its top; the picture is the
  // same as if it had not.
  std::optional<KeyPress> Explore(const Adapter& adapter);

  // What the view shows, as a JSON object with a "screen" of "picture", "menu",
  // "document", "question", "saved", "exit" or "other"; empty when it is what the last
  // answer said. `polling`: the program tests for a key (title picture, exit screen)
  // rather than waiting for one.
  std::string Describe(const Adapter& adapter, bool polling);

  // The exit screen's running text (UTF-8) once it has come round whole; empty elsewhere.
  const std::string& RunningText() const { return running_; }

  // Lines of a document page in the view: the program's window.
  static constexpr int kPageLines = 29;

 private:
  enum class Walk : std::uint8_t { None, Start, Down, Home, Done };

  std::string DescribeMenu(const Adapter& adapter);
  std::string DescribeDocument(const Adapter& adapter);
  std::string DescribeExit(const Adapter& adapter);
  // The document line at the top of the program's window.
  int FindTop(const std::vector<std::string>& window);

  std::vector<std::string> menuItems_;  // in the order the menu first showed them
  std::string chosen_;                  // the item highlighted when the menu was left
  Walk walk_ = Walk::None;
  std::vector<std::string> window_;    // the window at the walk's last step
  std::vector<std::string> document_;  // the open document's lines (code page 437)
  int top_ = 0;
  std::string marquee_;  // the exit screen's running text as it entered
  std::string running_;  // and once known whole
  std::string last_;
};

}  // namespace appgen
