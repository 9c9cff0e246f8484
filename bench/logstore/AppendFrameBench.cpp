// Lines per second that AppendFrame stores, as a multiple of what the serial line can
// deliver: 9600 baud 8N1 is 960 bytes/s, so 106.67 frames of 9 bytes per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "logstore/CDailyLogStore.h"
#include "logstore/LogLine.h"
#include "tests/support/CFakeClock.h"

namespace {

constexpr double kLineFramesPerSecond = 960.0 / kFrameSize;
// The fake clock stands at this time and the day file names are made from it, so both refer to the
// same file.
const CLocalTime kDay{2024, 7, 9, 12, 0, 0};

class CBenchDir {
 public:
  CBenchDir() {
    const char* pszBase = std::getenv("TMPDIR");
    std::string strTemplate =
        std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/ts-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
    // zero. If it fails, the path stays empty and the destructor removes nothing.
    std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr)
      m_strPath = buffer.data();
  }
  ~CBenchDir() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code error;
    if (!m_strPath.empty())
      std::filesystem::remove_all(m_strPath, error);
  }
  // A copy would remove the same folder a second time, perhaps while the other object still uses
  // it.
  CBenchDir(const CBenchDir&) = delete;
  CBenchDir& operator=(const CBenchDir&) = delete;
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

SerialFrame BenchFrame() {
  SerialFrame frame;
  const char szBytes[] = "123:F4567";
  // The literal has nine characters; its terminating zero is not copied.
  for (std::size_t i = 0; i < kFrameSize; ++i)
    frame.abBytes[i] = szBytes[i];
  return frame;
}

// nRestartEvery > 0: the day file is removed after that many lines, so every line meets a
// short file (the removal is not timed).
void RunAppends(benchmark::State& state, const std::string& strFolder, int nRestartEvery) {
  CFakeClock clock(kDay);
  std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  CDailyLogStore store(*pFileSystem, clock);
  if (!store.SetFolder(strFolder)) {
    state.SkipWithError("no folder");
    return;
  }
  const SerialFrame frame = BenchFrame();
  const std::string strDayFile = strFolder + "/" + MakeDayFileName(kDay, false);
  int nInFile = 0;
  for (auto _ : state) {
    if (!store.AppendFrame(frame)) {
      state.SkipWithError("AppendFrame failed");
      return;
    }
    // With nRestartEvery at 0 the first test fails and the file just grows. With 100 it is removed
    // after every hundredth line.
    if (nRestartEvery > 0 && ++nInFile == nRestartEvery) {
      state.PauseTiming();
      std::filesystem::remove(strDayFile);
      nInFile = 0;
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
  // kIsRate divides the value by the elapsed time: 106,667 lines in one second give about 1000
  // times the line rate.
  state.counters["x_line_rate"] = benchmark::Counter(
      static_cast<double>(state.iterations()) / kLineFramesPerSecond, benchmark::Counter::kIsRate);
}

void BM_AppendFrame_EmptyDayFile(benchmark::State& state) {
  CBenchDir dir;
  RunAppends(state, dir.Path(), 100);
}
BENCHMARK(BM_AppendFrame_EmptyDayFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One folder for the whole program, holding a day file of one million records.
const std::string& MillionRecordFolder() {
  static CBenchDir dir;
  // The library may call a benchmark function several times to settle its iteration count; the
  // static makes the file only once.
  static const bool bBuilt = [] {
    const LogLine line = LogLine::FromFrame(BenchFrame(), kDay);
    std::string strChunk;
    for (int i = 0; i < 10000; ++i)
      strChunk.append(line.acRecord.data(), kRecordSize);
    std::ofstream file(dir.Path() + "/" + MakeDayFileName(kDay, false), std::ios::binary);
    // 100 chunks of 10000 records make the million.
    for (int i = 0; i < 100; ++i)
      file.write(strChunk.data(), std::streamsize(strChunk.size()));
    return bool(file);
  }();
  static const std::string strEmpty;
  return bBuilt ? dir.Path() : strEmpty;
}

void BM_AppendFrame_MillionRecordDayFile(benchmark::State& state) {
  // Appended lines stay in the shared file, so later calls start with slightly more than a million
  // records.
  RunAppends(state, MillionRecordFolder(), 0);
}
BENCHMARK(BM_AppendFrame_MillionRecordDayFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
