// What sealing costs: the CPU that sealing adds to each stored line, and the time that
// "--verify" takes for a day at the device's full line rate. Prints a Markdown report.
//   ts_seal_bench [FOLDER] [RECORDS]   (defaults /var/tmp, 9,200,000 records)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "logstore/CDailyLogStore.h"
#include "logstore/LogLine.h"
#include "seal/CSealKey.h"
#include "seal/CSealVerifier.h"
#include "seal/Minisig.h"
#include "seal/SealFormat.h"
#include "tests/support/CFakeClock.h"

namespace {

constexpr unsigned kLinesPerPass = 11;  // the line rate's frames per 100 ms pass, rounded up
constexpr unsigned kCostLines = 20000;
constexpr int kCostRuns = 5;

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

SerialFrame Frame(unsigned n) {
  SerialFrame frame;
  for (std::size_t i = 0; i < 8; ++i)
    frame.abBytes[i] = static_cast<unsigned char>('0' + (n >> (3 * i)) % 8);
  return frame;
}

// CPU per line of kCostLines lines stored through the store, synced per pass as the worker
// does, with or without a seal.
double StoreCpuPerLine(const std::string& strFolder, const std::shared_ptr<const CSealKey>& pKey) {
  std::filesystem::remove_all(strFolder);
  std::filesystem::create_directories(strFolder);
  CFakeClock clock(CLocalTime{2026, 12, 16, 10, 0, 0});
  std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  CDailyLogStore store(*pFileSystem, clock);
  (void)store.SetFolder(strFolder);
  store.SetSealKey(pKey);
  (void)store.OpenToday();
  store.CloseFile();
  const double dStart = CpuSeconds();
  for (unsigned i = 0; i < kCostLines; ++i) {
    // The line rate: about 106 lines a second.
    const unsigned nSecond = i * 10 / 1066;
    clock.Set(CLocalTime{2026, 12, 16, 10 + static_cast<int>(nSecond / 3600),
                         static_cast<int>(nSecond / 60 % 60), static_cast<int>(nSecond % 60)});
    (void)store.AppendFrame(Frame(i));
    if (i % kLinesPerPass == kLinesPerPass - 1)
      (void)store.SyncStored();
  }
  (void)store.SyncStored();
  const double dCpu = CpuSeconds() - dStart;
  store.CloseSeal();
  return dCpu / kCostLines;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A day file of nRecords records and its seal, made as the store makes them, but at once.
bool MakeDay(const std::string& strFile, const CSealKey& key, std::uint64_t nRecords) {
  std::ofstream day(strFile, std::ios::binary | std::ios::trunc);
  std::ofstream seal(strFile + ".seal", std::ios::binary | std::ios::trunc);
  const std::string header = seal::MakeHeader(key.KeyId());
  seal << header;
  CSha256 chain = seal::StartChain(header);
  std::string strDay;
  std::string strSeal;
  char acEntry[seal::kRecordEntrySize];
  for (std::uint64_t n = 0; n < nRecords; ++n) {
    const std::uint64_t nSecond = n * 10 / 1066;
    const CLocalTime t{2026,
                       12,
                       16,
                       static_cast<int>(nSecond / 3600 % 24),
                       static_cast<int>(nSecond / 60 % 60),
                       static_cast<int>(nSecond % 60)};
    const LogLine line = LogLine::FromFrame(Frame(static_cast<unsigned>(n)), t);
    seal::CRecordHash hash{};
    seal::HashRecord(n * kRecordSize, line.acRecord.data(), kRecordSize, hash);
    seal::AdvanceChain(chain, hash);
    seal::EncodeRecordEntry(n * kRecordSize, hash, acEntry);
    strDay.append(line.acRecord.data(), kRecordSize);
    strSeal.append(acEntry, sizeof acEntry);
    if ((n + 1) % seal::kCheckpointRecords == 0 || n + 1 == nRecords) {
      seal::CCheckpoint checkpoint;
      checkpoint.nFlags = n + 1 == nRecords ? seal::kFinalFlag : 0;
      checkpoint.nCount = n + 1;
      checkpoint.nTime =
          20261216000000 + (nSecond / 3600 % 24) * 10000 + (nSecond / 60 % 60) * 100 + nSecond % 60;
      checkpoint.chain = chain;
      const std::string bytes = seal::EncodeCheckpoint(checkpoint);
      std::string strWhy;
      if (!key.Sign(seal::CheckpointMessage(key.KeyId(), bytes), checkpoint.signature, strWhy))
        return false;
      strSeal += seal::EncodeCheckpoint(checkpoint);
    }
    if (strDay.size() > (8 << 20)) {
      day << strDay;
      seal << strSeal;
      strDay.clear();
      strSeal.clear();
    }
  }
  day << strDay;
  seal << strSeal;
  return static_cast<bool>(day) && static_cast<bool>(seal);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string strBase = std::string(argc > 1 ? argv[1] : "/var/tmp") + "/ts-seal-bench";
  const std::uint64_t nRecords = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 9200000;
  std::filesystem::remove_all(strBase);
  std::filesystem::create_directories(strBase + "/keys");
  std::string strWhy;
  const auto pKey = CSealKey::LoadOrCreate(strBase + "/keys/", strWhy);
  if (!pKey) {
    std::fprintf(stderr, "ts_seal_bench: %s\n", strWhy.c_str());
    return 1;
  }

  // Runs with and without the seal in turn, so that a change in the machine's load hits both.
  std::vector<double> plain;
  std::vector<double> sealed;
  for (int nRun = 0; nRun < kCostRuns; ++nRun) {
    plain.push_back(StoreCpuPerLine(strBase + "/plain", nullptr));
    sealed.push_back(StoreCpuPerLine(strBase + "/sealed", pKey));
  }
  const double dPlain = Median(plain) * 1e6;
  const double dSealed = Median(sealed) * 1e6;
  const auto nSealSize = std::filesystem::file_size(strBase + "/sealed/20261216.CSV.seal");
  std::printf("## Sealing, per stored line (%u lines, %d runs each, medians)\n\n", kCostLines,
              kCostRuns);
  std::printf("| store | CPU per line |\n|---|---|\n");
  std::printf("| without seal | %.2f µs |\n| with seal | %.2f µs |\n", dPlain, dSealed);
  std::printf("| **added by sealing** | **%.2f µs** |\n\n", dSealed - dPlain);
  std::printf("Seal size: %ju bytes for %u records, %.2f bytes per record.\n\n",
              static_cast<std::uintmax_t>(nSealSize), kCostLines,
              static_cast<double>(nSealSize) / kCostLines);

  const std::string strDay = strBase + "/day/20261216.CSV";
  std::filesystem::create_directories(strBase + "/day");
  if (!MakeDay(strDay, *pKey, nRecords)) {
    std::fprintf(stderr, "ts_seal_bench: cannot write %s\n", strDay.c_str());
    return 1;
  }
  const auto nDaySize = std::filesystem::file_size(strDay);
  const auto nDaySealSize = std::filesystem::file_size(strDay + ".seal");
  std::printf("## --verify of a full day (%ju records, %.0f MB; seal %.0f MB)\n\n",
              static_cast<std::uintmax_t>(nRecords), static_cast<double>(nDaySize) / 1e6,
              static_cast<double>(nDaySealSize) / 1e6);
  std::printf("| run | wall time | CPU time | verdict |\n|---|---|---|---|\n");
  for (int nRun = 1; nRun <= 3; ++nRun) {
    const double dCpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const CSealCheck check = VerifySeal(strDay, *pKey);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::printf("| %d | %.2f s | %.2f s | %s |\n", nRun, wall.count(), CpuSeconds() - dCpuStart,
                check.strText.c_str());
  }
  // What the day's signature would cost the stop if it read the whole day again; the store
  // hashes the day as it stores instead, so its stop signs a digest it has already.
  {
    const double dCpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::string strSignature;
    const bool bMade = MakeMinisig(strDay, *pKey, "bench", strSignature, strWhy);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    std::printf("\nA .minisig of the full day from a reading of it: %.2f s wall, %.2f s CPU%s\n",
                wall.count(), CpuSeconds() - dCpuStart, bMade ? "" : " (failed)");
  }
  std::filesystem::remove_all(strBase);
  return 0;
}
