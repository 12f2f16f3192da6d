/*
 * Recognises CTerm's answers among control sequences and keeps the questions that follow them in
 * order. Device attributes lead to the features question, and features listing both loadable fonts
 * and font selection lead to the font-state question. Each asked flag only goes from false to
 * true, so each question is appended at most once. Answered holds once every question sent has had
 * its reply.
 */
#include "hosts/terminal/cterm/cterm_answers.h"

#include <algorithm>
#include <array>

#include "hosts/terminal/cterm/cterm_sequences.h"

namespace appgen {

namespace {

// CTerm's device attributes begin with "CTerm" in decimal.
constexpr std::array<int, kCtermVersionStart> kCterm = {67, 84, 101, 114, 109};

bool Has(std::span<const int> features, CtermFeature feature) {
  return std::find(features.begin(), features.end(), static_cast<int>(feature)) != features.end();
}

}  // namespace

CtermAnswer ReadCtermAnswer(char marker, char final, std::span<const int> parameters) {
  // At least one version number must follow the five fixed numbers. A reply holding only those
  // five is no CTerm answer.
  if (final == 'c' && marker == '=' && parameters.size() > kCterm.size() &&
      std::equal(kCterm.begin(), kCterm.end(), parameters.begin()))
    return CtermAnswer::Attributes;
  // Any '<'-marked 'c' counts as the features answer, whatever its parameters, even none.
  if (final == 'c' && marker == '<') return CtermAnswer::Features;
  if (final == 'n' && marker == '=' && parameters.size() >= 2 && parameters[0] == 1)
    return CtermAnswer::FontState;
  return CtermAnswer::None;
}

void CtermQuestions::TakeAttributes(std::string& questions) {
  if (!ask_ || askedFeatures_) return;
  questions += kAskCtermFeatures;
  askedFeatures_ = true;
}

void CtermQuestions::TakeFeatures(std::span<const int> features, std::string& questions) {
  featuresAnswered_ = true;
  // The features count as answered even when no question is appended, so Answered does not wait on
  // a font state that was never asked.
  if (!ask_ || askedFontState_ || !Has(features, CtermFeature::LoadableFonts) ||
      !Has(features, CtermFeature::FontSelection))
    return;
  questions += kAskFontState;
  askedFontState_ = true;
}

bool CtermQuestions::TakeFontState() {
  if (!askedFontState_) return false;
  fontStateAnswered_ = true;
  return true;
}

bool CtermQuestions::Answered() const {
  // Nothing asked means answered, so a CtermQuestions(false) is answered from the start.
  return (!askedFeatures_ || featuresAnswered_) && (!askedFontState_ || fontStateAnswered_);
}

}  // namespace appgen
