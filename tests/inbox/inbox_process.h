#pragma once
// Test support: the built appgen-inbox as a process of its own.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace appgen::inbox {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string errors;
  double milliseconds = 0;
  double cpuMilliseconds = 0;  // processor time, which the machine's load leaves alone
  long peakKiB = 0;            // the process's peak resident memory
};

// The built appgen-inbox as a process of its own in `folder`, timed from start to end;
// with `killAfter`, killed (SIGKILL) that long after its start unless it ended before.
inline ProgramRun RunProgram(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                             std::optional<std::chrono::microseconds> killAfter = std::nullopt) {
  const std::filesystem::path out = folder.string() + ".out";
  const std::filesystem::path errors = folder.string() + ".err";
  std::vector<const char*> argv{APPGEN_INBOX_BINARY};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(folder.c_str()) != 0 || !std::freopen(out.c_str(), "w", stdout) ||
        !std::freopen(errors.c_str(), "w", stderr))
      ::_exit(200);
    ::alarm(120);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
    ::_exit(201);
  }
  int status = 0;
  if (killAfter) {
    std::this_thread::sleep_for(*killAfter);
    ::kill(child, SIGKILL);
  }
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  ProgramRun run;
  run.peakKiB = usage.ru_maxrss;
  for (const timeval& spent : {usage.ru_utime, usage.ru_stime})
    run.cpuMilliseconds += static_cast<double>(spent.tv_sec) * 1000 + static_cast<double>(spent.tv_usec) / 1000;
  run.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Killed before it opened them, it left no output.
  const bool left = !WIFSIGNALED(status) || std::filesystem::exists(errors);
  run.out = left ? testing::ReadFile(out) : std::string();
  run.errors = left ? testing::ReadFile(errors) : std::string();
  std::filesystem::remove(out);
  std::filesystem::remove(errors);
  return run;
}

}  // namespace appgen::inbox
