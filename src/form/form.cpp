#include "form/form.h"

#include "display/console.h"

namespace appgen {

// Temporary stand-in until the form is built: waits for a key.
void FillOutApplication(Pc& pc, Console& con, FieldLabelList&) { ReadChar(pc, con); }

}  // namespace appgen
