// What storing a line costs the Windows build, without a port or a window: the store appends
// lines to today's file in passes of a few lines, each pass made durable as the worker does,
// with a pause between passes as the worker's poll makes. Run under Wine by
// scripts/bench.sh wine-store through wine_store_bench.sh; prints the process's CPU per line in
// microseconds, the pauses left out. See docs/performance.md.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "logstore/CDailyLogStore.h"
#include "seal/CSealKey.h"
#include "tests/support/CFakeClock.h"

namespace {

// The process's CPU time so far, in microseconds.
double ProcessCpuMicroseconds() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user))
    return 0;
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10.0;  // 100 ns ticks
}

int Usage() {
  std::fprintf(stderr,
               "usage: ts_wine_store_bench FOLDER [--lines N] [--per-pass K] [--pause-ms MS] "
               "[--seal KEYFOLDER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2)
    return Usage();
  const std::string strFolder = argv[1];
  int nLines = 2000;
  int nPerPass = 10;
  int nPauseMs = 100;
  std::string strSealFolder;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--lines")
      nLines = std::atoi(argv[i + 1]);
    else if (option == "--per-pass")
      nPerPass = std::atoi(argv[i + 1]);
    else if (option == "--pause-ms")
      nPauseMs = std::atoi(argv[i + 1]);
    else if (option == "--seal")
      strSealFolder = argv[i + 1];
    else
      return Usage();
  }
  if (nLines <= 0 || nPerPass <= 0 || nPauseMs < 0)
    return Usage();

  CFakeClock clock(CLocalTime{2024, 7, 9, 12, 0, 0});
  const std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  CDailyLogStore store(*pFileSystem, clock);
  if (!store.SetFolder(strFolder)) {
    std::fprintf(stderr, "ts_wine_store_bench: the folder %s is refused\n", strFolder.c_str());
    return 1;
  }
  if (!strSealFolder.empty()) {
    std::string strWhy;
    std::shared_ptr<const CSealKey> pKey = CSealKey::LoadOrCreate(strSealFolder, strWhy);
    if (!pKey) {
      std::fprintf(stderr, "ts_wine_store_bench: %s\n", strWhy.c_str());
      return 1;
    }
    store.SetSealKey(pKey);
  }
  // The worker's start: today's file made and listed before the first line.
  (void)store.OpenToday();
  store.CloseFile();
  (void)store.SyncStored();

  SerialFrame frame;
  for (std::size_t i = 0; i < kFrameSize; ++i)
    frame.abBytes[i] = static_cast<unsigned char>("123:F4567"[i]);
  double dStoring = 0;  // CPU of the passes alone, the pauses left out
  for (int nStored = 0; nStored < nLines;) {
    const double dStart = ProcessCpuMicroseconds();
    for (int i = 0; i < nPerPass && nStored < nLines; ++i, ++nStored) {
      std::string strLine;
      if (const CStoreResult stored = store.AppendFrame(frame, &strLine); !stored) {
        std::fprintf(stderr, "ts_wine_store_bench: %s\n", stored.Why().c_str());
        return 1;
      }
    }
    if (const CStoreResult synced = store.SyncStored(); !synced) {
      std::fprintf(stderr, "ts_wine_store_bench: %s\n", synced.Why().c_str());
      return 1;
    }
    dStoring += ProcessCpuMicroseconds() - dStart;
    if (nPauseMs > 0)
      ::Sleep(static_cast<DWORD>(nPauseMs));
  }
  store.CloseSeal();
  std::printf("%.1f\n", dStoring / nLines);
  return 0;
}
