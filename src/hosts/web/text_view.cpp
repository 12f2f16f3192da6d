#include "hosts/web/text_view.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "hosts/plain/plain_text.h"
#include "hosts/plain/screen_reading.h"
#include "pc/cp437.h"
#include "pc/keyboard_layout.h"

namespace appgen {

namespace {

// The running text is known once this much of it has come round again.
constexpr std::size_t kMarqueeRepeat = 40;

std::string Utf8(std::string_view cp437) {
  std::string text;
  for (const char c : cp437) AppendUtf8(text, kCp437Glyphs[static_cast<std::uint8_t>(c)]);
  return text;
}

// A JSON string of UTF-8 text.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string QuotedList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (const std::string& text : texts) out += (out.size() > 1 ? "," : "") + Quoted(text);
  return out + "]";
}

// A document line: its text (a spaced-out heading joined), its indent, and what it is.
std::string DocumentLine(const std::string& cp437) {
  const std::size_t indent = std::min(cp437.find_first_not_of(' '), cp437.size());
  const char* kind = "text";
  std::string text = cp437.substr(indent);
  if (IsRuleLine(cp437)) {
    kind = "rule";
  } else if (const std::string joined = JoinSpacedLetters(text); joined != text) {
    kind = "spaced";
    text = joined;
  }
  return "{\"text\":" + Quoted(Utf8(text)) + ",\"indent\":" + std::to_string(indent) + ",\"kind\":\"" +
         kind + "\"}";
}

}  // namespace

std::optional<KeyPress> TextView::Explore(const Adapter& adapter) {
  if (Recognise(adapter, false) != PlainScreen::Document) {
    walk_ = Walk::None;
    return std::nullopt;
  }
  const std::vector<std::string> window = ReadDocumentCells(adapter);
  switch (walk_) {
    case Walk::None:
      // From the top, whatever keys came before.
      walk_ = Walk::Start;
      return keys::kHome;
    case Walk::Start:
      walk_ = Walk::Down;
      document_ = window;
      window_ = window;
      return keys::kDown;
    case Walk::Down:
      if (window != window_) {
        // A line moved in at the bottom.
        document_.push_back(window.back());
        window_ = window;
        return keys::kDown;
      }
      // The end: a window's blank rows below a short document are no lines of it.
      while (!document_.empty() && document_.back().empty()) document_.pop_back();
      walk_ = Walk::Home;
      top_ = 0;
      return keys::kHome;
    case Walk::Home:
      walk_ = Walk::Done;
      return std::nullopt;
    case Walk::Done:
      return std::nullopt;
  }
  return std::nullopt;
}

int TextView::FindTop(const std::vector<std::string>& window) {
  const auto line = [&](int k) -> std::string_view {
    return k < static_cast<int>(document_.size()) ? std::string_view(document_[static_cast<std::size_t>(k)])
                                                  : std::string_view();
  };
  const auto shows = [&](int top) {
    for (int row = 0; row < kPageLines; ++row)
      if (window[static_cast<std::size_t>(row)] != line(top + row)) return false;
    return true;
  };
  // Of the places that show the same lines, the one nearest the last.
  int best = top_;
  int bestDistance = std::numeric_limits<int>::max();
  const int last = std::max(0, static_cast<int>(document_.size()) - kPageLines);
  for (int top = 0; top <= last; ++top) {
    if (shows(top) && std::abs(top - top_) < bestDistance) {
      best = top;
      bestDistance = std::abs(top - top_);
    }
  }
  return best;
}

std::string TextView::DescribeMenu(const Adapter& adapter) {
  const std::array<std::string, 3> shown = ReadMenu(adapter);
  if (menuItems_.empty()) menuItems_.assign(shown.begin(), shown.end());
  chosen_ = shown[1];
  const auto at = std::find(menuItems_.begin(), menuItems_.end(), shown[1]);
  if (at == menuItems_.end()) return {};
  return "{\"screen\":\"menu\",\"heading\":" + QuotedList(ReadMainHeading(adapter)) +
         ",\"items\":" + QuotedList(menuItems_) +
         ",\"selected\":" + std::to_string(at - menuItems_.begin()) + "}";
}

std::string TextView::DescribeDocument(const Adapter& adapter) {
  const std::vector<std::string> window = ReadDocumentCells(adapter);
  top_ = FindTop(window);
  const int total = static_cast<int>(document_.size());
  const int pages = std::max(1, (total + kPageLines - 1) / kPageLines);
  // At the end the last page is shown from its own start (the window holds it).
  const bool atEnd = top_ + kPageLines >= total;
  const int page = atEnd ? pages - 1 : top_ / kPageLines;
  const int first = atEnd ? std::max(top_, page * kPageLines) : top_;
  const int end = std::min(total, top_ + kPageLines);
  std::string lines = "[";
  for (int k = first; k < end; ++k)
    lines += (k > first ? "," : "") + DocumentLine(document_[static_cast<std::size_t>(k)]);
  lines += "]";
  std::string title = chosen_;
  if (title.starts_with("View ")) title.erase(0, 5);
  return "{\"screen\":\"document\",\"title\":" + Quoted(title) + ",\"page\":" + std::to_string(page + 1) +
         ",\"pages\":" + std::to_string(pages) + ",\"top\":" + std::to_string(top_) +
         ",\"first\":" + std::to_string(first) + ",\"total\":" + std::to_string(total) +
         ",\"pageLines\":" + std::to_string(kPageLines) + ",\"lines\":" + lines + "}";
}

std::string TextView::DescribeExit(const Adapter& adapter) {
  // The running text enters a character a step; it is whole once its start comes again.
  marquee_ += static_cast<char>(MarqueeEntering(adapter));
  std::string running;
  for (std::size_t period = 1; period + kMarqueeRepeat <= marquee_.size(); ++period) {
    if (marquee_.compare(period, std::string::npos, marquee_, 0, marquee_.size() - period) == 0) {
      running = Utf8(Tidy(marquee_.substr(0, period)));
      // Whole turns of it dropped from the front: what is kept, and the time this takes
      // at each step, stay the same however long the screen shows.
      if (marquee_.size() >= 2 * period + kMarqueeRepeat) marquee_.erase(0, period);
      break;
    }
  }
  running_ = running;
  return "{\"screen\":\"exit\",\"notes\":" + QuotedList(ReadExitNotes(adapter)) +
         ",\"running\":" + Quoted(running) + "}";
}

std::string TextView::Describe(const Adapter& adapter, bool polling) {
  std::string now;
  if (adapter.IsGraphicsMode()) {
    now = "{\"screen\":\"picture\"}";
  } else if (polling) {
    if (Recognise(adapter, true) != PlainScreen::Marquee) return {};
    now = DescribeExit(adapter);
  } else {
    switch (Recognise(adapter, false)) {
      case PlainScreen::Menu:
        now = DescribeMenu(adapter);
        break;
      case PlainScreen::Document:
        if (walk_ == Walk::Done) now = DescribeDocument(adapter);
        break;
      case PlainScreen::Question: {
        const Question question = ReadQuestion(adapter);
        std::string label = question.label;
        if (label.ends_with(':')) label.pop_back();
        now = "{\"screen\":\"question\",\"number\":" + std::to_string(question.number) +
              ",\"count\":" + std::to_string(kQuestions) + ",\"label\":" + Quoted(label) +
              ",\"typed\":" + Quoted(Utf8(ReadAnswer(adapter))) + "}";
        break;
      }
      case PlainScreen::Saved:
        now = "{\"screen\":\"saved\",\"message\":" + Quoted(Utf8(ReadSavedMessage(adapter))) + "}";
        break;
      default:
        break;
    }
    if (now.empty()) now = "{\"screen\":\"other\",\"lines\":" + QuotedList(ReadAnyScreen(adapter)) + "}";
  }
  // Away from the exit screen its running text starts afresh.
  if (!now.starts_with("{\"screen\":\"exit\"")) {
    marquee_.clear();
    running_.clear();
  }
  if (now == last_) return {};
  last_ = now;
  return now;
}

}  // namespace appgen
