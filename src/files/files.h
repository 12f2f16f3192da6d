#pragma once
// The program's file services, DOS style: files are opened by bare name in the current
// folder (files read are found as data_lookup.h says), and every failure ends the program with a run-time error carrying the DOS
// error number (2 file not found, 3 path not found, 4 too many open files, 5 access
// denied, 100 read past the end, 101 disk write error).

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace appgen {

// Thrown by a failed file operation; the program's entry point reports it as
// "Runtime error <code> at <location>." and ends with <code> as exit code.
struct RunTimeError {
  int code = 0;
  std::string location;
  // The lines of a text file that could not be saved, so that they are not lost.
  std::vector<std::string> unsavedLines;
};

// The DOS error number for an operating-system error (errno) while opening, reading
// or writing.
enum class FileAction : std::uint8_t { Open, Read, Write };
int DosErrorNumber(int osError, FileAction action);

// Owns an open file descriptor.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(int descriptor, std::string name, std::string where);
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile();

  int Descriptor() const { return descriptor_; }
  [[noreturn]] void Fail(int code) const;

 private:
  int descriptor_ = -1;
  std::string name_;
  std::string where_;
};

// A file of fixed-size records (fonts, palette, picture), opened for reading. Only a
// regular file opens: a folder, FIFO or device gives error 5, and the open never waits.
// `where` names the operation for the error report.
OpenFile OpenRecordFile(const std::string& name, std::string_view where);
// Reads one record; a file that holds fewer bytes gives error 100.
void ReadRecord(const OpenFile& file, std::span<std::uint8_t> record);

// True when a regular file of this name can be opened for reading (nothing is reported).
bool CanOpenForReading(const std::string& name);

// A text document opened for reading as a record file is, read byte by byte through a
// buffer.
class TextFile {
 public:
  static TextFile Open(const std::string& name, std::string_view where);
  // The next byte, or -1 at the end of the file.
  int NextByte() {
    if (position_ == filled_ && !Refill()) return -1;
    return buffer_[position_++];
  }

 private:
  explicit TextFile(OpenFile file) : file_(std::move(file)) {}
  bool Refill();

  OpenFile file_;
  std::array<std::uint8_t, 65536> buffer_{};
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
};

// What Close does when the new file's name is taken.
enum class NameTaken : std::uint8_t {
  // The earlier file is kept as NAME.~N~ (the first free N, as numbered backups are),
  // then the new file takes NAME. A name held by anything but a file is error 5.
  KeepEarlier,
  // The new file takes the first free name counting the extension up: NAME.000,
  // NAME.001, ... NAME.999, then on with the thousands after a tilde, NAME~1.000 (the
  // stem cut to keep 8 characters: NONUMB~1.000 for NONUMBER).
  CountExtension,
};

// A text file being created. The lines go to a file without a name (where the file
// system has them; else a temporary ".NAME.appgen-save-XXXXXX" in the same folder, removed
// on every way out but the process being killed), and Close gives it its name in one
// step: a failure part way leaves neither a half-written file nor a lost earlier one, and
// saves of one name at the same moment each keep their file. Nothing else in the folder
// is ever removed: there is no clean-up of what looks like an old temporary.
class NewTextFile {
 public:
  static NewTextFile Create(const std::string& name, std::string_view where);
  NewTextFile(NewTextFile&& other) noexcept;
  NewTextFile& operator=(NewTextFile&&) = delete;
  ~NewTextFile();

  // Writes the line and CR LF.
  void WriteLine(std::string_view line);
  // Writes out the rest and names the file; returns the name it was given.
  std::string Close(NameTaken rule);

 private:
  NewTextFile(OpenFile file, std::string name, std::string temporaryName, std::string where);
  void Flush();
  // Gives the complete file `name` unless a file of that name exists (false then).
  bool PlaceIfFree(const std::string& name);

  OpenFile file_;
  std::string name_;
  std::string temporaryName_;  // empty for a file without a name
  std::string where_;
  std::string pending_;
  bool closed_ = false;
};

// The system's atomic means a save may use where the file system has them: files
// without a name (O_TMPFILE) and renames that never replace (RENAME_NOREPLACE). All by
// default; tests turn them off to run the paths taken on file systems without them.
struct SaveMeans {
  bool unnamedFiles = true;
  bool renameNoReplace = true;
};
void UseSaveMeans(const SaveMeans& means);

}  // namespace appgen
