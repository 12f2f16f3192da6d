// The viewer on a document of a million 60-character lines: how long opening it
// (reading the lines and drawing the first page), End and Home take, and how much
// memory its line list holds against the size of the file.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/video.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "viewer/viewer_steps.h"

namespace appgen {
namespace {

constexpr int kLines = 1'000'000;
constexpr std::uint8_t kScanHome = 0x47;
constexpr std::uint8_t kScanEnd = 0x4F;

// The document, written once into a temporary folder and removed at exit.
class MillionLineDocument {
 public:
  static const MillionLineDocument& Get() {
    static const MillionLineDocument document;
    return document;
  }
  std::string path;
  std::uintmax_t bytes = 0;

 private:
  MillionLineDocument() {
    std::string pattern = (std::filesystem::temp_directory_path() / "appgen-bench-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot make a temporary folder");
    folder_ = buffer.data();
    path = (folder_ / "million.txt").string();
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (int n = 1; n <= kLines; ++n) {
      line = std::to_string(n) + ": ";
      while (line.size() < 60) line += static_cast<char>('a' + (n + line.size()) % 26);
      line += "\r\n";
      out << line;
    }
    out.close();
    bytes = std::filesystem::file_size(path);
  }
  ~MillionLineDocument() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path folder_;
};

// Heap in use: the arena's blocks and the big blocks mapped on their own.
std::size_t HeapInUse() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The most memory the process has held so far.
std::size_t PeakResidentBytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

struct Screen {
  NoHost host;
  Pc pc{host};
};

// LoadLines and steps 4-9 of a viewing: what the user waits for after Enter.
void BM_Open(benchmark::State& state) {
  const auto& document = MillionLineDocument::Get();
  const auto screen = std::make_unique<Screen>();
  std::size_t listBytes = 0;
  std::size_t heapBytes = 0;
  // The process's first load raises its peak by what loading needs at its height,
  // growing buffers included; later loads reuse that memory.
  static const std::size_t peakBefore = PeakResidentBytes();
  static std::size_t peakGrowth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SetVideoMode(screen->pc, 0x03);
    auto view = std::make_unique<ViewerState>();
    const std::size_t heapBefore = HeapInUse();
    state.ResumeTiming();

    LoadLines(*view, document.path);
    OpenWindow(screen->pc, *view);

    state.PauseTiming();
    heapBytes = HeapInUse() - heapBefore;
    if (peakGrowth == 0) peakGrowth = PeakResidentBytes() - peakBefore;
    listBytes = view->Lines.Bytes();
    if (view->Lines.Count() != kLines) state.SkipWithError("wrong number of lines");
    view.reset();
    state.ResumeTiming();
  }
  state.counters["lines"] = kLines;
  state.counters["file_bytes"] = static_cast<double>(document.bytes);
  state.counters["list_bytes"] = static_cast<double>(listBytes);
  state.counters["heap_bytes"] = static_cast<double>(heapBytes);
  state.counters["load_peak_bytes"] = static_cast<double>(peakGrowth);
  state.counters["list_per_file"] =
      static_cast<double>(listBytes) / static_cast<double>(document.bytes);
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(5);

// One key on the open document, timed, after `reset` puts the window back, untimed.
void TimeKey(benchmark::State& state, std::uint8_t reset, std::uint8_t key) {
  const auto& document = MillionLineDocument::Get();
  const auto screen = std::make_unique<Screen>();
  ViewerState view;
  SetVideoMode(screen->pc, 0x03);
  LoadLines(view, document.path);
  OpenWindow(screen->pc, view);
  for (auto _ : state) {
    state.PauseTiming();
    ActOnKey(screen->pc, view, reset);
    state.ResumeTiming();
    ActOnKey(screen->pc, view, key);
  }
  const bool atEnd = view.Bottom == view.Tail;
  if (atEnd != (key == kScanEnd)) state.SkipWithError("the key did not move the window");
}

void BM_End(benchmark::State& state) {
  TimeKey(state, kScanHome, kScanEnd);
}
void BM_Home(benchmark::State& state) {
  TimeKey(state, kScanEnd, kScanHome);
}
BENCHMARK(BM_End)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Home)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace appgen

BENCHMARK_MAIN();
