#include "app/qt/TallyScribeApp.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <utility>

#include "app/CDocLineSource.h"
#include "app/qt/CAboutDlg.h"
#include "app/qt/CMainFrame.h"
#include "app/qt/CTermSignalNotifier.h"
#include "app/qt/QtText.h"

namespace {

constexpr const char* kTitle = "TallyScribe";
// Where Qt keeps the program's own framework entries (the recent-file list); the settings of
// the program itself live in the INI file.
constexpr const char* kRegistryKey = "Local AppWizard-Generated Applications";
constexpr const char* kRecentFileSection = "Recent File List";
constexpr int kRecentFileCount = 4;
constexpr int kFrameWidth = 1024;
constexpr int kFrameHeight = 700;

QString RecentFileKey(int nIndex) {
  return QString("%1/File%2").arg(kRecentFileSection).arg(nIndex + 1);
}

}  // namespace

TallyScribeApp::TallyScribeApp(CPlatform& platform, const CRunOptions& options)
    : m_platform(platform),
      m_options(options),
      m_core(platform, m_options, *this),
      m_errorBox([](const QString& strCaption, const QString& strText) {
        QMessageBox::critical(nullptr, strCaption, strText);
      }) {
  m_pLines = std::make_unique<CDocLineSource>(m_core.Document());
  m_pPrinter = std::make_unique<QPrinter>();
}

TallyScribeApp::~TallyScribeApp() {
  m_pTermSignal.reset();
  // The members' order does the rest: the line source, then the document (its worker
  // notifies the frame until it has ended), then the frame.
}

bool TallyScribeApp::InitInstance() {
  QCoreApplication::setOrganizationName(kRegistryKey);
  QCoreApplication::setApplicationName(kTitle);
  LoadRecentFileList();

  std::string strWhy;
  if (!m_core.PrepareSettings(strWhy))
    return Fail(strWhy);
  if (!m_core.LoadSettings())
    return Fail("the settings could not be loaded");

  CreateMainFrame();
  if (m_options.strFile.empty()) {
    if (!m_core.StartDocument(strWhy))
      return Fail(strWhy);
  } else {
    if (!OpenDocumentFile(m_options.strFile, strWhy))
      return Fail(strWhy);
  }

  // The restored window's outer frame is 1024 by 700, centred as a whole.
  m_pFrame->ShowPlaced(QSize(kFrameWidth, kFrameHeight));
  ShowLoadNotes();
  return true;
}

void TallyScribeApp::ShowLoadNotes() {
  // A value the settings refused (too long, beyond 8 bits) is told, or the window would log
  // elsewhere, or not at all, without a word.
  const std::vector<std::string>& notes = m_core.Settings().GetLoadNotes();
  if (notes.empty())
    return;
  QString strText;
  for (const std::string& strNote : notes)
    strText += (strText.isEmpty() ? QString() : QString("\n")) + FromBytes(strNote);
  ShowErrorBox(strText);
}

void TallyScribeApp::CloseDocument() {
  m_core.CloseDocument();
}

void TallyScribeApp::CreateMainFrame() {
  m_pFrame = std::make_unique<CMainFrame>(*m_pLines, *m_pPrinter);
  m_pFrame->setWindowIcon(QGuiApplication::windowIcon());
  CMainFrame* pFrame = m_pFrame.get();
  const std::pair<ECommand, void (TallyScribeApp::*)()> commands[] = {
      {ECommand::kAppAbout, &TallyScribeApp::OnAppAbout},
      {ECommand::kSettingsPort, &TallyScribeApp::OnSettingsPort},
      {ECommand::kSettingsFolder, &TallyScribeApp::OnSettingsFolder},
      {ECommand::kFileNew, &TallyScribeApp::OnFileNew},
      {ECommand::kFileOpen, &TallyScribeApp::OnFileOpen},
      {ECommand::kFileSave, &TallyScribeApp::OnFileSave},
  };
  for (const auto& [eCommand, pHandler] : commands) {
    QObject::connect(pFrame->Action(eCommand), &QAction::triggered, pFrame,
                     [this, pHandler = pHandler] { (this->*pHandler)(); });
  }
  pFrame->SetCloseHandler([this] {
    CloseDocument();
    QCoreApplication::quit();
  });
  // Log-out and shutdown end the program as the close box does: settings saved, port closed.
  m_pTermSignal = std::make_unique<CTermSignalNotifier>([pFrame] { pFrame->close(); });
}

void TallyScribeApp::ShowStartError() {
  ShowErrorBox("TallyScribe could not start:\n" + FromBytes(m_strStartError));
}

void TallyScribeApp::SetErrorBox(FErrorBox errorBox) {
  m_errorBox = std::move(errorBox);
}

void TallyScribeApp::ShowErrorBox(const QString& strText) {
  if (m_errorBox)
    m_errorBox(kTitle, strText);
}

void TallyScribeApp::OnAppAbout() {
  CAboutDlg dialog(m_pFrame.get());
  (void)dialog.exec();
}

void TallyScribeApp::OnFileNew() {
  // With a running worker the document hands it the settings again; no second worker.
  std::string strWhy;
  (void)m_core.StartDocument(strWhy);
}

void TallyScribeApp::OnFileOpen() {
  const QString strPath =
      QFileDialog::getOpenFileName(m_pFrame.get(), QString(), QString(), "All Files (*)");
  if (strPath.isEmpty())
    return;
  std::string strWhy;
  if (!OpenDocumentFile(ToBytes(strPath), strWhy)) {
    QMessageBox::warning(m_pFrame.get(), kTitle, FromBytes(strWhy));
  }
}

void TallyScribeApp::OnFileSave() {
  // The document holds nothing to save; writing it would empty the file it names.
}

void TallyScribeApp::OnFilePrintSetup() {
  QPageSetupDialog dialog(m_pPrinter.get(), m_pFrame.get());
  (void)dialog.exec();
}

bool TallyScribeApp::OpenDocumentFile(const std::string& strPath, std::string& strWhy) {
  QFile file(FromBytes(strPath));
  if (!file.open(QIODevice::ReadOnly)) {
    strWhy = "cannot open " + strPath + ": " + file.errorString().toStdString();
    return false;
  }
  file.close();
  m_core.Document().SetPathName(strPath);
  AddToRecentFileList(file.fileName());
  return true;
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

void TallyScribeApp::OnSaveFailed() {
  // Which file and why, so that the user can mend it: the text alone names neither.
  ShowErrorBox(QString("It was not possible to save the configuration information.\n%1: %2")
                   .arg(FromBytes(m_core.Settings().GetIniPath()),
                        FromBytes(m_core.Settings().GetSaveError())));
}

void TallyScribeApp::LoadRecentFileList() {
  const QSettings settings;
  m_recentFiles.clear();
  for (int i = 0; i < kRecentFileCount; ++i) {
    const QString strPath = settings.value(RecentFileKey(i)).toString();
    if (!strPath.isEmpty())
      m_recentFiles.append(strPath);
  }
}

void TallyScribeApp::AddToRecentFileList(const QString& strPath) {
  m_recentFiles.removeAll(strPath);
  m_recentFiles.prepend(strPath);
  while (m_recentFiles.size() > kRecentFileCount)
    m_recentFiles.removeLast();
  QSettings settings;
  for (int i = 0; i < kRecentFileCount; ++i) {
    if (i < m_recentFiles.size()) {
      settings.setValue(RecentFileKey(i), m_recentFiles.at(i));
    } else {
      settings.remove(RecentFileKey(i));
    }
  }
}

bool TallyScribeApp::Fail(std::string strWhy) {
  m_strStartError = std::move(strWhy);
  return false;
}
