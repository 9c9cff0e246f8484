#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// How long the store's syncs take, counted into fixed buckets without a lock: the worker adds
// one duration per pass that stored lines, and any thread may take a snapshot meanwhile.
class CSyncHistogram {
 public:
  // Upper bounds of the buckets, from a flash card's fast sync to a disk that stalls.
  static constexpr std::array<std::int64_t, 14> kBoundsNs = {
      500'000,       1'000'000,     2'500'000,     5'000'000,     10'000'000,
      25'000'000,    50'000'000,    100'000'000,   250'000'000,   500'000'000,
      1'000'000'000, 2'500'000'000, 5'000'000'000, 10'000'000'000};
  static constexpr std::size_t kBuckets = kBoundsNs.size() + 1;  // the last one: above them all

  struct CSnapshot {
    // Per bucket, not cumulative; their sum is the number of syncs.
    std::array<std::uint64_t, kBuckets> nCounts{};
    std::uint64_t nSumNs = 0;
  };

  void Add(std::chrono::nanoseconds duration) {
    const std::int64_t nNs = duration.count() < 0 ? 0 : duration.count();
    std::size_t nBucket = 0;
    while (nBucket < kBoundsNs.size() && nNs > kBoundsNs[nBucket])
      ++nBucket;
    m_nCounts[nBucket].fetch_add(1, std::memory_order_relaxed);
    m_nSumNs.fetch_add(static_cast<std::uint64_t>(nNs), std::memory_order_relaxed);
  }

  CSnapshot Snapshot() const {
    CSnapshot snapshot;
    for (std::size_t i = 0; i < kBuckets; ++i)
      snapshot.nCounts[i] = m_nCounts[i].load(std::memory_order_relaxed);
    snapshot.nSumNs = m_nSumNs.load(std::memory_order_relaxed);
    return snapshot;
  }

 private:
  std::array<std::atomic<std::uint64_t>, kBuckets> m_nCounts{};
  std::atomic<std::uint64_t> m_nSumNs{0};
};
