#pragma once

// The system's requests to stop the program (SIGINT and SIGTERM here, console close events on
// Windows) or to read its settings again (SIGHUP), taken as ordinary events rather than
// asynchronous interrupts.
class CStopRequest {
 public:
  enum class ERequest {
    kStop,    // end the program
    kReload,  // read the settings again and go on
  };

  // Call on the main thread before any other thread starts: the requests are then delivered
  // only to Wait(), never to a worker in the middle of its work.
  CStopRequest();
  ~CStopRequest();
  CStopRequest(const CStopRequest&) = delete;
  CStopRequest& operator=(const CStopRequest&) = delete;

  // Blocks until a request comes.
  ERequest Wait();

  // Holds the requests back from the first instruction of the program on, so that one that
  // comes while the program is still starting waits for Wait() instead of killing it. A
  // program that will not call Wait() gives them back with Release().
  static void HoldEarly();
  static void Release();
};
