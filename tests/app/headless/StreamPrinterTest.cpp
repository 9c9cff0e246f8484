#include "app/headless/CStreamPrinter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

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
    if (m_bStalled) {
      ++m_nStalledWrites;
      std::this_thread::sleep_for(timeout);  // as a poll() on a full pipe would wait
      return EResult::kTimedOut;
    }
    std::lock_guard lock(m_mx);
    m_strTaken.append(bytes);
    nWritten = bytes.size();
    return EResult::kWritten;
  }
  std::string Taken() {
    std::lock_guard lock(m_mx);
    return m_strTaken;
  }

  std::atomic<bool> m_bStalled{false};
  std::atomic<bool> m_bClosed{false};
  std::atomic<int> m_nStalledWrites{0};

 private:
  std::mutex m_mx;
  std::string m_strTaken;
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
  EXPECT_EQ(printer.Dropped(), 0u);
}

}  // namespace
