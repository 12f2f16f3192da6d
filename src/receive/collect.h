#pragma once
// The coordinator's answers taken in at the hub: each reply in the netmail folder that
// answers an application the journal holds as sent (its REPLY names the application's
// MSGID) is copied into the store (.appgen-replies/RECEIPT.msg, written whole and moved
// in) and recorded in the journal, after which a page asking by the application's receipt
// is given it. A reply already recorded is not taken again; one that answers nothing the
// journal knows is left alone.

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "netmail/address.h"
#include "receive/journal.h"

namespace appgen {

inline constexpr std::string_view kRepliesFolder = ".appgen-replies";

struct Collected {
  std::string name;     // the application's file in the store
  std::string summary;  // one sentence: what the answer is and where it came from
};

// Takes in the answers addressed to `hub` in the netmail folder `folder`, with the store
// as the current folder. Throws std::system_error (or filesystem_error) when the folder
// cannot be read or the journal not written; what was collected before stays recorded.
std::vector<Collected> CollectReplies(const Journal& journal, const std::filesystem::path& folder,
                                      const FtnAddress& hub, std::time_t now);

}  // namespace appgen
