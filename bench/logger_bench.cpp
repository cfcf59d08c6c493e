#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/CustomLogger.h"
#include "platform/time/DateFormatter.h"

namespace {

const std::string kMessage = "-[InstallLMI install]:Installer exited with status 0";

// A configured log folder of its own, so the benchmark never writes the
// machine's log.
class ScratchLogFolder {
 public:
  explicit ScratchLogFolder(bool configured) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "osmi-logger-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    path_ = pattern;
    if (configured) {
      std::ofstream(path_ / "build_date") << "bench build\n";
    }
    osmi::CustomLogger::Locations locations;
    locations.logFolder = path_.string();
    locations.fallbackFile = (path_ / "osmira_NOLOG.log").string();
    locations.processName = "osmi_lmi";
    osmi::CustomLogger::setLocations(locations);
  }
  ~ScratchLogFolder() {
    osmi::CustomLogger::setLocations({});
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

// One entry into an existing log file: time stamp, lock file (touch and
// rm as child processes), append.
void BM_LogEntry(benchmark::State& state) {
  ScratchLogFolder folder(true);
  for (auto _ : state) {
    osmi::CustomLogger::log(kMessage);
  }
}
BENCHMARK(BM_LogEntry)->Unit(benchmark::kMicrosecond);

// The same entry without logging configured: a bare append to the fallback.
void BM_FallbackEntry(benchmark::State& state) {
  ScratchLogFolder folder(false);
  for (auto _ : state) {
    osmi::CustomLogger::log(kMessage);
  }
}
BENCHMARK(BM_FallbackEntry)->Unit(benchmark::kMicrosecond);

// The time stamp alone: a new formatter per entry.
void BM_TimeStamp(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        osmi::platform::DateFormatter().stringFromDate(std::chrono::system_clock::now()));
  }
}
BENCHMARK(BM_TimeStamp)->Unit(benchmark::kMicrosecond);

}  // namespace
