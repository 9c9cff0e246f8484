/*
 * Checks the forwarding settings, then hands them to a thread that runs CForwardRun until it is
 * told to stop. The checks run on the caller's thread, so a bad setting is reported through strWhy
 * before any thread exists. From then on both sides meet in m_shared: OnStoredUpTo puts marks in,
 * Stop raises the stop flag, GetCounters reads the atomics.
 */
#include "forward/CForwarder.h"

#include <utility>

#include "forward/BrokerUrl.h"
#include "forward/CForwardRun.h"
#include "platform/HostName.h"
#include "platform/PrivateFile.h"
#include "platform/RegularFile.h"

namespace {

constexpr std::size_t kMaxCredentialsBytes = 4096;
constexpr std::size_t kMaxTopicBytes = 1024;

// The first line is the user name, the second the password; a CR before a line end is dropped.
bool ParseCredentials(const std::string& strText, const std::string& strPath, std::string& strUser,
                      std::string& strPassword, std::string& strWhy) {
  std::size_t nStart = 0;
  std::string* apFields[] = {&strUser, &strPassword};
  for (std::string* pField : apFields) {
    // Without a line end, nEnd is the text's size and nStart lands one past it, which ends the
    // loop: "bob" alone sets the user and leaves the password as it was.
    if (nStart > strText.size())
      break;
    const std::size_t nEnd = std::min(strText.find('\n', nStart), strText.size());
    *pField = strText.substr(nStart, nEnd - nStart);
    if (!pField->empty() && pField->back() == '\r')
      pField->pop_back();
    nStart = nEnd + 1;
  }
  if (strUser.empty()) {
    strWhy = "the credentials file " + strPath +
             " must hold the user name on its first line and the password on its second";
    return false;
  }
  return true;
}

bool CheckTopic(const std::string& strTopic, std::string& strWhy) {
  if (strTopic.empty() || strTopic.size() > kMaxTopicBytes ||
      strTopic.find_first_of(std::string("+#\0", 3)) != std::string::npos) {
    strWhy = "the MQTT topic \"" + strTopic +
             "\" cannot be published to: it must be 1 to 1024 characters without '+' or '#'";
    return false;
  }
  return true;
}

std::string BaseName(const std::string& strPath) {
  const std::size_t nSlash = strPath.find_last_of("/\\");
  return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

}  // namespace

std::string DefaultForwardTopic(const std::string& strHost, const std::string& strPort) {
  std::string strTopic = "tallyscribe/" + (strHost.empty() ? std::string("localhost") : strHost) +
                         "/" + (strPort.empty() ? std::string("none") : BaseName(strPort));
  // Host "a+b" with port "/dev/ttyUSB0" gives tallyscribe/a_b/ttyUSB0.
  for (char& c : strTopic) {
    if (c == '+' || c == '#' || c == '\0')
      c = '_';
  }
  return strTopic;
}

CForwarder::CForwarder(CDocListener& next) : m_next(next) {}

CForwarder::~CForwarder() {
  Stop();
}

bool CForwarder::Start(const CForwardSettings& settings, FForwardStatus status,
                       std::string& strWhy) {
  if (IsStarted() || !CanForward(strWhy))
    return false;
  CBrokerSettings broker;
  if (!ParseBrokerUrl(settings.strUrl, broker.url, strWhy))
    return false;
  const std::string strHost = GetHostName();
  broker.strTopic = settings.strTopic.empty() ? DefaultForwardTopic(strHost, settings.strPortName)
                                              : settings.strTopic;
  if (!CheckTopic(broker.strTopic, strWhy))
    return false;
  // One client per host and port: a second logger of the same port would take the session over.
  broker.strClientId = "tallyscribe-" + strHost + "-" + BaseName(settings.strPortName);
  if (!settings.strCaFile.empty()) {
    if (!broker.url.bTls) {
      strWhy = "--mqtt-ca is for a broker reached with mqtts://";
      return false;
    }
    CFileOpen found;
    // Opened only to report an unreadable file now: the handle is dropped at once and just the
    // path is passed on.
    if (!OpenReadFile(settings.strCaFile, found)) {
      strWhy = found.Why("read the broker's CA certificates in", settings.strCaFile);
      return false;
    }
    broker.strCaFile = settings.strCaFile;
  }
  if (!settings.strCredentialsFile.empty()) {
    std::string strText;
    if (!ReadPrivateFile(settings.strCredentialsFile, kMaxCredentialsBytes, strText, strWhy) ||
        !ParseCredentials(strText, settings.strCredentialsFile, broker.strUser, broker.strPassword,
                          strWhy))
      return false;
  }
  // Stays set after Stop, so the final counts can still be read.
  m_bStarted.store(true);
  // The run refers to m_shared, so this object must outlive the thread; the destructor sees to
  // that by joining it.
  m_thread = std::thread([this, broker = std::move(broker), strCursor = settings.strCursorPath,
                          status = std::move(status)]() mutable {
    CForwardRun run(m_shared, std::move(broker), std::move(strCursor), std::move(status));
    run.Run();
  });
  return true;
}

void CForwarder::Stop() {
  // Lets the destructor call Stop again after an explicit one, or when nothing was started.
  if (!m_thread.joinable())
    return;
  m_shared.RequestStop();
  // Can block for about kDrainBound while a connected run hands over its last lines.
  m_thread.join();
}

std::optional<CForwardCounters> CForwarder::GetCounters() const {
  if (!m_bStarted.load())
    return std::nullopt;
  return m_shared.Counters();
}

void CForwarder::OnStoredUpTo(const CStoredMark& mark) {
  // Only replaces the pending mark under a short lock, so a slow broker does not hold up the
  // worker.
  m_shared.PutMark(mark);
  m_next.OnStoredUpTo(mark);
}
