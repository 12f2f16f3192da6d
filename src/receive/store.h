#pragma once
// The hub's store: the folder (the configuration's `inbox`) where the receiver keeps the
// applications it takes, stored by the program's own never-overwrite rules, with the
// journal (journal.h) saying where each stands. Every step is announced in the journal
// before it is taken, so that whatever a killed process left is finished by the next
// sender, and nothing is sent twice: a message is written with the MSGID the journal
// holds, and one the journal says was being sent is looked for by that MSGID before it is
// written again. The store is the current folder while these run.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/delivery.h"
#include "receive/journal.h"

namespace appgen {

// What storing an application did.
struct Stored {
  std::string name;      // the file's name in the store
  std::string receipt;   // the application's receipt
  bool earlier = false;  // the same text had arrived before: nothing was stored
};

// Stores the application's text (41 lines, each ended CR LF, already read back) from
// `sender` under the name made from its answer 13, written whole under a hidden name and
// moved in; an earlier file of the name is kept as a numbered backup. A text the journal
// holds already is not stored again: its record's name and receipt come back. Throws
// RunTimeError (with the DOS error number) when nothing could be stored; once the file
// is in place it returns, whether or not its pending line could be written (it is found
// by its text then).
Stored StoreApplication(const Journal& journal, std::string_view text, const std::string& name,
                        const std::string& sender);

// What became of one application a sender took up.
struct SendOutcome {
  std::string receipt;
  std::string name;  // where it is in the store now
  bool sent = false;
  std::string summary;  // one sentence
};

// Sends the applications the journal holds as not yet sent, oldest first (`first`, a
// receipt, before the others), at most `most` of them, stopping at the first that
// cannot be sent now; finishes on the way what killed processes left (a file stored but
// not marked, a message written but not recorded) and removes their hidden files and
// unattached copies. Only one process sends at a time: where another does, nothing is
// done here (`sending` is false) and that one takes up what this one would have,
// including what is stored while it sends.
struct SendRound {
  bool sending = false;
  std::vector<SendOutcome> outcomes;
};
SendRound SendPending(const Journal& journal, const NetmailPlan& plan,
                      std::size_t most = static_cast<std::size_t>(-1), const std::string& first = {});

// Where the application of `record` is in the store now: under its name, or kept as a
// numbered backup (NAME.~N~) since a later one of its number came in; found by its text.
// Empty when it is nowhere.
std::string WhereStored(const JournalRecord& record);

}  // namespace appgen
