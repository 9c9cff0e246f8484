#include "app/qt/TallyScribeApp.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QSessionManager>
#include <utility>

#include "app/AppTexts.h"
#include "app/CDocLineSource.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/CFileSettingDlg.h"
#include "app/qt/CMainFrame.h"
#include "app/qt/CSerialPortDlg.h"
#include "app/qt/CTermSignalNotifier.h"
#include "app/qt/QtText.h"

TallyScribeApp::TallyScribeApp(CPlatform& platform, const CRunOptions& options)
    : CWindowApp(platform, options, m_recentStore),
      m_errorBox([](const QString& strCaption, const QString& strText) {
        QMessageBox::critical(nullptr, strCaption, strText);
      }) {
  // Where Qt keeps the recent-file list.
  QCoreApplication::setOrganizationName(kFrameworkKey);
  QCoreApplication::setApplicationName(kAppTitle);
  m_pLines = std::make_unique<CDocLineSource>(Document());
  m_pPrinter = std::make_unique<QPrinter>();
}

TallyScribeApp::~TallyScribeApp() {
  m_pTermSignal.reset();
  // The document (its worker notifies the frame until it has ended), then the members: the
  // line source, then the frame.
  ReleaseDocument();
}

bool TallyScribeApp::CreateMainFrame(std::string&) {
  m_pFrame = std::make_unique<CMainFrame>(*m_pLines, *m_pPrinter);
  m_pFrame->setWindowIcon(QGuiApplication::windowIcon());
  CMainFrame* pFrame = m_pFrame.get();
  for (const ECommand eCommand : kAppCommands) {
    QObject::connect(pFrame->Action(eCommand), &QAction::triggered, pFrame,
                     [this, eCommand] { (void)OnCommand(eCommand); });
  }
  pFrame->SetCloseHandler([this] {
    CloseDocument();
    QCoreApplication::quit();
  });
  // Log-out and shutdown end the program as the close box does: settings saved, port closed.
  // The desktop's session manager asks first; a service manager or kill sends SIGTERM.
  m_pTermSignal = std::make_unique<CTermSignalNotifier>([pFrame] { pFrame->close(); });
  QObject::connect(
      qGuiApp, &QGuiApplication::commitDataRequest, pFrame,
      [this](QSessionManager&) { OnSessionEnd(); }, Qt::DirectConnection);
  return true;
}

void TallyScribeApp::OnSessionEnd() {
  if (m_pFrame)
    m_pFrame->close();
}

void TallyScribeApp::ShowMainFrame(int nWidth, int nHeight) {
  // The restored window's outer frame, centred as a whole.
  m_pFrame->ShowPlaced(QSize(nWidth, nHeight));
}

QStringList TallyScribeApp::RecentFiles() const {
  QStringList files;
  for (const std::string& strPath : RecentFileList())
    files.append(FromBytes(strPath));
  return files;
}

void TallyScribeApp::ShowStartError() {
  ShowAppError(StartFailedText(GetStartError()));
}

void TallyScribeApp::SetErrorBox(FErrorBox errorBox) {
  m_errorBox = std::move(errorBox);
}

void TallyScribeApp::ShowAppError(const std::string& strText) {
  if (m_errorBox)
    m_errorBox(kAppTitle, FromBytes(strText));
}

void TallyScribeApp::OnAppAbout() {
  CAboutDlg dialog(m_pFrame.get());
  (void)dialog.exec();
}

void TallyScribeApp::OnFileOpen() {
  const QString strPath =
      QFileDialog::getOpenFileName(m_pFrame.get(), QString(), QString(), "All Files (*)");
  if (strPath.isEmpty())
    return;
  std::string strWhy;
  if (!OpenDocumentFile(ToBytes(strPath), strWhy))
    QMessageBox::warning(m_pFrame.get(), kAppTitle, FromBytes(strWhy));
}

void TallyScribeApp::OnFilePrintSetup() {
  QPageSetupDialog dialog(m_pPrinter.get(), m_pFrame.get());
  (void)dialog.exec();
}

std::unique_ptr<CPortDialog> TallyScribeApp::CreatePortDialog() {
  return std::make_unique<CSerialPortDlg>(*m_platform.pPortList, m_pFrame.get());
}

std::unique_ptr<CFolderDialog> TallyScribeApp::CreateFolderDialog() {
  CFolderPicker& picker = m_pFolderPicker != nullptr ? *m_pFolderPicker : m_systemPicker;
  return std::make_unique<CFileSettingDlg>(picker, m_pFrame.get());
}

void TallyScribeApp::ShowError(std::string_view strCaption, std::string_view strText) {
  QMessageBox::critical(nullptr, FromBytes(strCaption), FromBytes(strText));
}

void TallyScribeApp::OnLineStored(std::string_view) {
  // The frame exists before the worker starts and outlives it.
  if (m_pFrame)
    m_pFrame->NotifyLineStored();
}

void TallyScribeApp::OnAcquisitionStatus(const CAcquisitionStatus& status) {
  // The frame exists before the worker starts and outlives it.
  if (m_pFrame)
    m_pFrame->NotifyAcquisitionStatus(status);
}
