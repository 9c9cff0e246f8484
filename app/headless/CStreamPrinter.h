#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/OutputStream.h"

// Prints text on one output stream from a thread of its own, so that whoever hands it over
// never waits for the reader: the file is the product, the stream only a view of it. What
// the reader does not take waits in a bounded queue; what does not fit is dropped and
// counted. Each piece handed over is one line of the output, and drops are counted in
// pieces.
class CStreamPrinter {
 public:
  enum class EEvent {
    kClosed,   // the reader went away; nothing more is printed
    kDropped,  // the queue is full: pieces are dropped from now until it has room again
  };
  // Called on the printer's thread (kDropped: on the thread that printed), never after Stop.
  using FEvent = std::function<void(EEvent eEvent, std::uint64_t nCount)>;

  CStreamPrinter(std::unique_ptr<COutputStream> pStream, std::size_t nMaxQueued,
                 FEvent onEvent = nullptr);
  ~CStreamPrinter();
  CStreamPrinter(const CStreamPrinter&) = delete;
  CStreamPrinter& operator=(const CStreamPrinter&) = delete;

  // Any thread. Never waits for the reader. A piece that comes after Stop is dropped.
  void Print(std::string_view strText);
  // Gives what is queued up to flushBound to go out, then ends the thread; what has not gone
  // out whole by then is dropped. A thread that a stalled platform write still holds is left
  // behind with everything it uses.
  void Stop(std::chrono::milliseconds flushBound);
  // Pieces not printed whole since the start: the queue was full, the reader had gone, or
  // Stop came first. Final for all pieces handed over before Stop once it has returned.
  std::uint64_t Dropped() const;

 private:
  struct CState;
  void PrintInline(std::string_view strText);

  std::shared_ptr<CState> m_pState;
};
