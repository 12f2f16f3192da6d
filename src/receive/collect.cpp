/*
 * Takes the coordinator's replies into the store. RepliesInFolder gives the replies in the folder
 * addressed to the hub; under the journal's exclusive lock, each reply whose REPLY matches a
 * recorded MSGID that has no answer yet is copied to .appgen-replies/RECEIPT.msg and then recorded
 * as an Answered event. CopyWhole writes through a hidden temporary file that is synced and
 * renamed in, so the kept copy is always either absent or whole. The summaries returned name each
 * application answered and where its answer came from.
 */
#include "receive/collect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>

#include "receive/replies.h"

namespace appgen {

namespace {

[[noreturn]] void Fail(const std::filesystem::path& path) {
  // The error comes from errno at the time of the call; the cleanup paths below save and restore
  // errno so that the first failure is the one reported.
  throw std::system_error(errno, std::generic_category(), path.string());
}

// Copies `from` to `to`, written whole under a hidden name and moved in, readable by the
// store's group as the journal is.
void CopyWhole(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) Fail(from);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The temporary file lies in the target's folder, so the rename stays within one file system;
  // mkostemp replaces the six X's with a unique suffix.
  std::filesystem::path hidden = to.parent_path() / ("." + to.filename().string() + ".XXXXXX");
  std::string name = hidden.string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) Fail(hidden);
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    // A write that returns 0 is treated as a failure rather than retried, so the loop cannot spin
    // forever.
    if (written <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = error;
      Fail(to);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  ::fchmod(fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(name.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    errno = error;
    Fail(to);
  }
}

}  // namespace

std::vector<Collected> CollectReplies(const Journal& journal, const std::filesystem::path& folder,
                                      const FtnAddress& hub, std::time_t now) {
  const std::vector<ReplyText> replies = RepliesInFolder(folder, hub);
  std::vector<Collected> collected;
  if (replies.empty()) return collected;
  // The lock is held over the whole loop so that no other writer appends between reading the
  // records and adding the answers.
  const Journal::Lock lock(journal);
  const std::vector<JournalRecord> records = journal.Records();
  for (const ReplyText& reply : replies) {
    const JournalRecord* answered = nullptr;
    for (const JournalRecord& record : records)
      if (!record.msgid.empty() && record.msgid == reply.replyTo && !record.answer) answered = &record;
    if (!answered) continue;
    // The replies folder is relative to the current folder, the store.
    std::filesystem::create_directories(std::string(kRepliesFolder));
    const std::filesystem::path kept = std::filesystem::path(kRepliesFolder) / (answered->receipt + ".msg");
    // The copy first, then the line that names it: a kill between them leaves a copy
    // that the next collection writes again.
    CopyWhole(reply.file, kept);
    journal.Append({JournalEvent::Kind::Answered, answered->receipt, now, {kept.string(), reply.msgid, std::to_string(now)}});
    collected.push_back({answered->name, "the coordinator's answer " +
                                             (reply.node.empty() ? std::string() : "(accepted as " + reply.node + ") ") +
                                             "from " + reply.file.string() + " to the application sent as " +
                                             answered->msgid});
  }
  return collected;
}

}  // namespace appgen
