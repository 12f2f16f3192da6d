#pragma once
// CTerm's (SyncTERM's) side of the start-up conversation: which control sequences from
// the terminal are its answers, and the questions a door asks after its device attributes
// (its features, then where fonts can be loaded and chosen, its font state). The key
// decoder and the probe call these; nothing here reads the terminal.

#include <cstdint>
#include <span>
#include <string>

namespace appgen {

enum class CtermAnswer : std::uint8_t {
  None,        // not one of CTerm's answers
  Attributes,  // `ESC[=67;84;101;114;109;version c`: the device attributes of CTerm
  Features,    // `ESC[<...c`: the features it has
  FontState,   // `ESC[=1;first free slot;...n`: its font state
};

// What a control sequence without intermediates is, from its private marker (0 for none),
// final byte and parameters.
CtermAnswer ReadCtermAnswer(char marker, char final, std::span<const int> parameters);

// The numbers after "CTerm" in its device attributes.
inline constexpr std::size_t kCtermVersionStart = 5;

// The questions that follow CTerm's answers, one answer at a time.
class CtermQuestions {
 public:
  // `ask`: follow the answers with questions (a door's probe); else only take them.
  explicit CtermQuestions(bool ask) : ask_(ask) {}

  // CTerm's device attributes came: appends the question of its features.
  void TakeAttributes(std::string& questions);
  // Its features came: appends the question of its font state where fonts can be loaded
  // and chosen.
  void TakeFeatures(std::span<const int> features, std::string& questions);
  // Its font state came: whether it was asked for (else it is no answer of ours).
  bool TakeFontState();
  // Every question asked has been answered.
  bool Answered() const;

 private:
  bool ask_;
  bool askedFeatures_ = false;
  bool featuresAnswered_ = false;
  bool askedFontState_ = false;
  bool fontStateAnswered_ = false;
};

}  // namespace appgen
