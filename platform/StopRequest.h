#pragma once

// The system's requests to stop the program (SIGINT and SIGTERM here, console close events on
// Windows), taken as ordinary events rather than asynchronous interrupts.
class CStopRequest {
 public:
  // Call on the main thread before any other thread starts: the requests are then delivered
  // only to Wait(), never to a worker in the middle of its work.
  CStopRequest();
  ~CStopRequest();
  CStopRequest(const CStopRequest&) = delete;
  CStopRequest& operator=(const CStopRequest&) = delete;

  // Blocks until a stop is requested; returns the request's number (the signal).
  int Wait();
};
