#pragma once
// Files attached to netmail go as copies of our own, never as the saved file itself: a
// later save of the same name (which keeps the earlier file as NAME.~N~) would put
// another applicant's file under the path the flow file names, and a path holding a space
// is split by the tosser that copies the subject into its flow file. Each copy lies in a
// new folder of its own in a spool folder of ours, ".appgen/" in the netmail folder or
// the outbound, under the name the file is to arrive with.

#include <filesystem>
#include <string>
#include <string_view>

namespace appgen {

inline constexpr const char* kAttachSpoolName = ".appgen";

// The characters a copy's path adds to the folder's, besides the file's name:
// "/.appgen/XXXXXX/".
inline constexpr std::size_t kAttachPathOverhead = 16;

// Why a file attach cannot name a file in `folder` (a space, which a tosser's flow file
// splits the path at, or a control character); empty when it can.
std::string AttachFolderProblem(const std::filesystem::path& folder);

// A copy holding `bytes`, named `name`, in a new folder of its own in `folder`'s spool,
// made whole before it is named. Folders of the spool emptied long ago (their copies sent
// and deleted by the mailer) are removed on the way. Throws NetmailError, leaving
// nothing behind.
std::filesystem::path SpoolAttachment(const std::filesystem::path& folder, std::string_view name,
                                      std::string_view bytes);

// Removes a copy SpoolAttachment made, with its folder (the mail it was for failed).
void RemoveAttachment(const std::filesystem::path& copy);

}  // namespace appgen
