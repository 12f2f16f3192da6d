#pragma once
// Taking applications in from their sources: a tosser's netmail folder (N.msg), a folder
// of saved applications (456-7890.123, NAME.~N~) and the web receiver's inbox, which
// holds saved applications too. What was read before is not read again; a file that
// changed is read as a new version; nothing in a source is ever changed.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inbox/store.h"
#include "netmail/address.h"

namespace appgen::inbox {

// The most bytes read of one file: far more than any application, which is about 2 KiB.
inline constexpr std::size_t kMostTextBytes = 64 * 1024;

struct ScanSource {
  std::filesystem::path folder;
  std::optional<SourceKind> kind;  // else told by what the folder holds
};

// A folder holding any N.msg is a netmail folder; one holding the hub receiver's marks
// (its rate limit, its applications not yet sent) is its inbox; any other, saved applications.
SourceKind KindOfFolder(const std::filesystem::path& folder);

// Who the netmail is for: messages to anyone else are left alone.
struct Addressee {
  std::optional<FtnAddress> address;
  std::optional<std::string> name;
};

struct ScanReport {
  int taken = 0;            // applications taken in
  int notApplications = 0;  // texts listed as not an application
  int unreadSources = 0;    // sources not a folder, or not read whole
  std::vector<std::string> notes;  // one sentence per file passed over, and why
};

// A scan takes in what is new; a rebuild reads every file again.
enum class ScanMode { New, Rebuild };

// Scans the sources into the store, in one transaction. Throws DatabaseError; a source
// that cannot be read is a note, not a stop.
ScanReport Scan(Store& store, const std::vector<ScanSource>& sources, const Addressee& coordinator,
                ScanMode mode = ScanMode::New);

// The text of a netmail message (its whole bytes) read as the inbox reads it: an entry
// for the store, or nothing with `why` set when the message is passed over (not for the
// coordinator, not an application at all).
// `bytes` may be the first kMostTextBytes + 1 of a message of `wholeSize` bytes.
std::optional<Entry> EntryFromMessage(std::string_view bytes, std::size_t wholeSize,
                                      const Addressee& coordinator, std::string& why);

// A saved application's bytes as an entry (an application, or not one with its fault).
Entry EntryFromFile(std::string_view bytes, std::size_t wholeSize);

}  // namespace appgen::inbox
