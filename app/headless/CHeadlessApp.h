#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/CAppCore.h"
#include "app/CPlatform.h"
#include "app/CRunOptions.h"
#include "app/headless/CStreamPrinter.h"
#include "platform/OutputStream.h"
#include "platform/ServiceNotifier.h"

// Where the logger prints: stored lines, status lines, and the name its status lines start
// with. By default stdout, stderr and "tallyscribe"; a service has no console.
struct CHeadlessOutputs {
  std::unique_ptr<COutputStream> pStdout;
  std::unique_ptr<COutputStream> pStderr;
  std::string strTag = "tallyscribe";

  static CHeadlessOutputs Console() { return {CreateStdoutStream(), CreateStderrStream()}; }
};

// The logger without a window: same settings and files as the window, each stored line on
// stdout, status lines on stderr. Overrides from the command line hold for this run only.
// A stored line goes to a pipe or file exactly as stored; on a terminal its control bytes are
// shown escaped, as in status lines, so that a device cannot move the cursor or retitle it.
//
// Both outputs are printed apart from the storing: a reader that stalls or goes away delays
// or ends the printing, never the logging.
class CHeadlessApp : public CDocListener {
 public:
  CHeadlessApp(CPlatform& platform, const CRunOptions& options,
               CHeadlessOutputs outputs = CHeadlessOutputs::Console());
  ~CHeadlessApp() override;
  CHeadlessApp(const CHeadlessApp&) = delete;
  CHeadlessApp& operator=(const CHeadlessApp&) = delete;

  // Loads the settings and starts the acquisition. false (after saying why on stderr) when
  // the logger cannot run.
  bool InitInstance();
  // Reads the INI file again and hands the settings to the running worker.
  void Reload();
  // Closes the document (settings saved, worker stopped, port closed) and prints what is
  // left to print, within a bound whatever the readers do.
  void Close();

  // CDocListener
  void OnLineStored(std::string_view strLine) override;
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override;
  void OnSaveFailed() override;
  void OnWorkerAlive() override;

 private:
  void Status(std::string_view strText);
  void OnStdoutEvent(CStreamPrinter::EEvent eEvent);

  std::string m_strTag;
  const bool m_bStdoutTerminal;
  // Declared before the core (and its document), so that they outlive everything it reports.
  std::unique_ptr<CStreamPrinter> m_pStderr;
  std::unique_ptr<CStreamPrinter> m_pStdout;
  std::unique_ptr<CServiceNotifier> m_pNotifier;
  CAppCore m_core;
  // What the start could not read of the settings; set before the worker starts, read by it
  // once, with its first status line.
  std::vector<std::string> m_startNotes;
  bool m_bClosed = false;
  std::string m_strStopped;  // the stopped status, told by Close once stdout is done
};
