#pragma once
// What the inbox finds about each application: how it stands (new, a duplicate of an
// earlier one, replaced by a later one from the same person, the coordinator's
// decision, answered) and the checks, each a short word for the list and a sentence for
// `show`.

#include <cstdint>
#include <string>
#include <vector>

#include "inbox/nodelist.h"
#include "inbox/store.h"

namespace appgen::inbox {

struct Finding {
  std::string word;      // "dup-number"
  std::string sentence;  // "The same BBS number (123-456-7890) as application 7."
};

struct Assessment {
  std::string state;  // "new", "duplicate of 7", "replaced by 9", "accepted", "declined",
                      // "answered", "not an application"
  std::vector<Finding> findings;
};

// One assessment per entry, in the same order; entries are taken to be in the order
// they arrived. `nodelist` may be empty.
std::vector<Assessment> Assess(const std::vector<Entry>& entries, const Nodelist& nodelist);

// The program's form of a BBS number: 123-456-7890.
bool WellFormedNumber(std::string_view number);

}  // namespace appgen::inbox
