/*
 * Support code for the tests: a unique temporary folder that deletes itself, file reading and
 * writing, test blocks taken from the docs, text substitution, and runs of the built program in a
 * child process. RunAppgen writes the key script to a file beside the folder and calls
 * RunAppgenWith. RunAppgenWith forks; the child enters the folder, sends standard error to another
 * file beside it and execs the program. The parent waits, turns the status into an exit code, then
 * reads back and deletes the error file.
 */
#include "testing/testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace appgen::testing {

TempFolder::TempFolder() {
  // mkdtemp rewrites the six trailing X characters in place and needs a writable, NUL-terminated
  // buffer, hence the vector copy.
  std::string pattern = (std::filesystem::temp_directory_path() / "appgen-test-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = buffer.data();
}

TempFolder::~TempFolder() {
  // Each step reports through this error_code rather than by exception, so a failed permission
  // change or removal leaves the folder behind instead of throwing from the destructor.
  std::error_code ignored;
  // Undo any read-only folders a test made so that everything can be removed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_directory(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  // The iterator visits only what lies below path_, so the root is opened up separately before
  // remove_all.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

void CopyDataFiles(const std::filesystem::path& folder) {
  const std::filesystem::path data = std::filesystem::path(APPGEN_SOURCE_DIR) / "data";
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.is_regular_file()) {
      std::filesystem::copy_file(entry.path(), folder / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string DocumentBlock(const std::string& document, const std::string& tag) {
  const std::string text = ReadFile(std::filesystem::path(APPGEN_SOURCE_DIR) / "docs" / document);
  // The tag must be followed at once by " -->", a newline and a fence, so a tag that is a prefix
  // of another does not match: tag "a" does not find "<!-- test: ab -->".
  const std::size_t mark = text.find("<!-- test: " + tag + " -->\n```");
  if (mark == std::string::npos) throw std::runtime_error("docs/" + document + " has no block marked " + tag);
  // This skips the whole fence line, including any word after the backticks, and stops at the next
  // line that starts with a fence; "```ini\nx=1\n```" yields "x=1\n", with its final newline kept.
  const std::size_t start = text.find('\n', text.find("```", mark)) + 1;
  const std::size_t end = text.find("\n```", start);
  return text.substr(start, end + 1 - start);
}

std::string Localized(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
  for (const auto& [from, to] : changes) {
    // Searching resumes after the inserted text, so a replacement that contains its own pattern is
    // not expanded again: "a" to "aa" on "a" gives "aa". Pairs apply in order, so later pairs see
    // earlier results.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The state is checked only after writing, so a failed open and a failed write both end up here.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path AppgenBinary() { return APPGEN_BINARY; }

RunResult RunAppgenWith(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                        const std::filesystem::path& program) {
  // The error output lives beside the folder, so that the folder holds only what the
  // program itself made.
  const std::filesystem::path errorFile = folder.string() + ".stderr";
  // argv[0] is always "appgen", whatever program path is run; the other entries point into
  // `arguments`, which stay unchanged until execv.
  std::vector<const char*> argv{"appgen"};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  // The child's exit codes 200, 201 and 202 tell a failed chdir, stderr redirect and exec apart;
  // _exit skips the exit handlers and stream flushes inherited from the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(200);
    if (!std::freopen(errorFile.c_str(), "w", stderr)) ::_exit(201);
    // A run that hangs is ended by SIGALRM (exit code 142) instead of hanging the test.
    ::alarm(120);
    ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(202);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  RunResult result;
  // A child killed by a signal reports 128 plus its number, as shells do; SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // This throws when the child never made the error file, for example after a failed chdir, unless
  // one is left from an earlier run.
  result.errors = ReadFile(errorFile);
  std::filesystem::remove(errorFile);
  return result;
}

RunResult RunAppgen(const std::filesystem::path& folder, std::string_view script) {
  return RunAppgen(folder, script, APPGEN_BINARY);
}

RunResult RunAppgen(const std::filesystem::path& folder, std::string_view script,
                    const std::filesystem::path& program) {
  // The script lives beside the folder too.
  const std::filesystem::path scriptFile = folder.string() + ".script";
  WriteFile(scriptFile, script);
  RunResult result = RunAppgenWith(folder, {"--script", scriptFile.string()}, program);
  std::filesystem::remove(scriptFile);
  return result;
}

}  // namespace appgen::testing
