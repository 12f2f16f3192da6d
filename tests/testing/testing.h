#pragma once
// Test support: temporary folders, the data files, and runs of the built program.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace appgen::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes `folder` the current folder for the object's lifetime.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

// The form's twenty labels as the saved application shows them (before their ":  "),
// written out here as the tests' own statement of them, not taken from the form.
inline const std::array<std::string, 20> kFormLabels = {"Handle",
                                                        "Name",
                                                        "Age",
                                                        "Address",
                                                        "City",
                                                        "State",
                                                        "Zip Code",
                                                        "Voice Phone",
                                                        "System you plan to poll for messages",
                                                        "FIDO Address",
                                                        "Other Address",
                                                        "BBS Name",
                                                        "BBS Number",
                                                        "Nodes",
                                                        "Number of Users",
                                                        "BBS Software",
                                                        "Modem Speed",
                                                        "Modem Model",
                                                        "Storage Space",
                                                        "Front End Mailer"};

// Copies the program's data files (those present in data/) into `folder`.
void CopyDataFiles(const std::filesystem::path& folder);

std::string ReadFile(const std::filesystem::path& path);

// The fenced block after the line `<!-- test: TAG -->` in docs/DOCUMENT: a configuration
// the documents give, run by the tests as it stands. Throws std::runtime_error when
// there is none.
std::string DocumentBlock(const std::string& document, const std::string& tag);

// `text` with each of `changes`' first strings replaced by the second (a document's
// paths, hosts and ports by the test's).
std::string Localized(std::string text, const std::vector<std::pair<std::string, std::string>>& changes);
void WriteFile(const std::filesystem::path& path, std::string_view content);

struct RunResult {
  int exitCode = -1;
  std::string errors;  // what the program wrote to standard error
};

// The built appgen program (see APPGEN_BINARY).
std::filesystem::path AppgenBinary();

// Runs the built appgen in `folder` with these arguments; a run still going after two
// minutes is ended by SIGALRM.
RunResult RunAppgenWith(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                        const std::filesystem::path& program = AppgenBinary());

// Runs the built appgen in `folder` against the key script `script`.
RunResult RunAppgen(const std::filesystem::path& folder, std::string_view script);
// The same with another copy of the program, e.g. one placed in an install layout.
RunResult RunAppgen(const std::filesystem::path& folder, std::string_view script,
                    const std::filesystem::path& program);


}  // namespace appgen::testing
