#include "app/headless/CStreamPrinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/WaitFor.h"

namespace {

// A reader the test controls: it takes nothing while stalled, and can go away.
class CTestReader final : public COutputStream {
 public:
  EResult Write(std::string_view bytes, std::chrono::milliseconds timeout,
                std::size_t& nWritten) override {
    nWritten = 0;
    if (m_bClosed)
      return EResult::kClosed;
    std::unique_lock lock(m_mx);
    const std::size_t nRoom = m_nRoom - m_strTaken.size();
    if (m_bStalled || nRoom == 0) {
      lock.unlock();
      ++m_nStalledWrites;
      std::this_thread::sleep_for(timeout);  // as a poll() on a full pipe would wait
      return EResult::kTimedOut;
    }
    nWritten = bytes.size() < nRoom ? bytes.size() : nRoom;
    m_strTaken.append(bytes.substr(0, nWritten));
    return EResult::kWritten;
  }
  std::string Taken() {
    std::lock_guard lock(m_mx);
    return m_strTaken;
  }

  // Before the reader is handed over: it takes this many bytes in all, then stalls.
  void SetRoom(std::size_t nRoom) { m_nRoom = nRoom; }

  std::atomic<bool> m_bStalled{false};
  std::atomic<bool> m_bClosed{false};
  std::atomic<int> m_nStalledWrites{0};

 private:
  std::mutex m_mx;
  std::string m_strTaken;
  std::size_t m_nRoom = SIZE_MAX;
};

struct CEvents {
  std::mutex mx;
  int nClosed = 0;
  int nDropping = 0;
};

TEST(StreamPrinter, AStalledReaderCostsQueueRoomNotTimeAndDropsAreToldOncePerRun) {
  auto pReaderOwned = std::make_unique<CTestReader>();
  CTestReader& reader = *pReaderOwned;
  reader.m_bStalled = true;
  CEvents events;
  CStreamPrinter printer(
      std::move(pReaderOwned), 10 * 33, [&](CStreamPrinter::EEvent eEvent, std::uint64_t) {
        std::lock_guard lock(events.mx);
        (eEvent == CStreamPrinter::EEvent::kClosed ? events.nClosed : events.nDropping)++;
      });
  const std::string strLine = "2024/07/09,06:05:04,1,23,AF,4,56\n";
  // The first line goes out to the reader and hangs there; a print that waited for the
  // stalled reader would never return.
  printer.Print(strLine);
  ASSERT_TRUE(WaitFor([&] { return reader.m_nStalledWrites > 0; }));
  for (int i = 1; i < 25; ++i)
    printer.Print(strLine);
  EXPECT_EQ(printer.Dropped(), 14u);  // the queue holds 10 lines
  {
    std::lock_guard lock(events.mx);
    EXPECT_EQ(events.nDropping, 1);
  }

  reader.m_bStalled = false;  // the reader catches up: what was queued arrives whole
  ASSERT_TRUE(WaitFor([&] { return reader.Taken().size() + printer.Dropped() * 33 == 25u * 33; }));
  printer.Print(strLine);
  ASSERT_TRUE(WaitFor([&] { return reader.Taken().size() + printer.Dropped() * 33 == 26u * 33; }));
  EXPECT_EQ(reader.Taken().find_first_not_of(strLine), std::string::npos);

  reader.m_bClosed = true;  // the reader goes away: told once, then nothing is printed
  printer.Print(strLine);
  printer.Print(strLine);
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard lock(events.mx);
    return events.nClosed == 1;
  }));
  printer.Stop(std::chrono::milliseconds(100));
}

TEST(StreamPrinter, StopEndsWhateverTheReaderDoes) {
  auto pReaderOwned = std::make_unique<CTestReader>();
  pReaderOwned->m_bStalled = true;
  CStreamPrinter printer(std::move(pReaderOwned), 1024 * 1024);
  for (int i = 0; i < 100; ++i)
    printer.Print("a line that will never be read\n");
  // The reader never takes a byte: a stop that waited for it would never return.
  printer.Stop(std::chrono::milliseconds(100));
  EXPECT_EQ(printer.Dropped(), 100u);  // what never went out is dropped, and counted
}

// One piece handed over is one line, whatever bytes it holds (a frame byte may be a line
// feed): the count of those not printed is final once Stop returns, and with the lines that
// went out whole it makes up all the lines handed over.
TEST(StreamPrinter, LinesNotPrintedAreCountedOnceEachByTheStop) {
  const std::vector<std::string> lines = {"2024/07/09,06:05:04,\n,2\n,\n\n,4,5\n\n",
                                          "2024/07/09,06:05:04,1,23,AF,4,56\n"};
  constexpr std::size_t kLines = 40;
  const std::size_t kLineBytes = lines[0].size();
  ASSERT_EQ(lines[1].size(), kLineBytes);
  const struct {
    const char* pszCase;
    bool bClosed;        // the reader is gone from the start
    std::size_t nRoom;   // else the bytes it takes before it stalls
    std::size_t nWhole;  // lines it gets whole
  } cases[] = {
      {"reader gone", true, 0, 0},
      {"reader that takes nothing", false, 0, 0},
      {"reader that stalls inside a line", false, 5 * kLineBytes + 7, 5},
      {"reader that stalls between lines", false, 5 * kLineBytes, 5},
  };
  for (const auto& c : cases) {
    auto pReaderOwned = std::make_unique<CTestReader>();
    CTestReader& reader = *pReaderOwned;
    reader.m_bClosed = c.bClosed;
    reader.SetRoom(c.nRoom);
    CStreamPrinter printer(std::move(pReaderOwned), 1024 * 1024);
    for (std::size_t i = 0; i < kLines; ++i)
      printer.Print(lines[i % 2]);
    if (!c.bClosed) {
      ASSERT_TRUE(WaitFor([&] { return reader.m_nStalledWrites > 0; })) << c.pszCase;
    }
    printer.Stop(std::chrono::milliseconds(50));
    EXPECT_EQ(printer.Dropped(), kLines - c.nWhole) << c.pszCase;
    EXPECT_EQ(reader.Taken().size(), std::min(c.nRoom, kLines * kLineBytes)) << c.pszCase;
  }
}

}  // namespace
