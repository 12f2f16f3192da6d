#pragma once
// The membership application: twenty questions, a progress bar, the saved file.

#include <array>
#include <string>

namespace appgen {

class Pc;
struct Console;

// The questions' labels; program-wide, set afresh by every FillOutApplication.
using FieldLabelList = std::array<std::string, 20>;

void FillOutApplication(Pc& pc, Console& con, FieldLabelList& FieldLabels);

}  // namespace appgen
