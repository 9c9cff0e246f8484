/*
 * Installs, removes and lists this program's Windows services through the service control manager.
 * Install prepares the folders, registers the event source, creates the service and then
 * configures it; when one of the last two steps fails, it takes back what no other service needs.
 * Uninstall stops the service, waits, deletes it and drops the event source by the same rule. The
 * services are told from others by their name prefix, and they share one event source key in the
 * registry. Results come back as an EServiceResult, with the reason in strWhy.
 */
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppDataFolder.h"
#include "platform/ServiceManager.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32EventSource.h"
#include "platform/win32/Win32ServiceFolder.h"

namespace {

// One key for all services of the program, which is why it may go only with the last of them.
constexpr const char* kEventSourceKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\TallyScribe";

// Restart after 5 s, 5 s, then 60 s; the count of failures starts again after a day.
constexpr DWORD kResetPeriodS = 24 * 60 * 60;
// One entry for each failure in a row; the manager repeats the last one, so the fourth failure
// also waits 60 s.
constexpr DWORD kRestartDelaysMs[] = {5000, 5000, 60000};
// The logger stops within 2 s: the system's shut-down need not wait longer than this for it.
constexpr DWORD kPreshutdownTimeoutMs = 10000;
// How long Uninstall waits for a running service to stop.
constexpr auto kStopWait = std::chrono::seconds(15);

// Owns a handle of the service manager or of one service.
class CScHandle {
 public:
  explicit CScHandle(SC_HANDLE hHandle) : m_hHandle(hHandle) {}
  ~CScHandle() {
    if (m_hHandle != nullptr)
      (void)::CloseServiceHandle(m_hHandle);
  }
  // A copy would close the same handle twice.
  CScHandle(const CScHandle&) = delete;
  CScHandle& operator=(const CScHandle&) = delete;
  SC_HANDLE Get() const { return m_hHandle; }
  explicit operator bool() const { return m_hHandle != nullptr; }

 private:
  SC_HANDLE m_hHandle;
};

// Owns an open registry key and closes it on each way out of the function that opened it.
class CRegKey {
 public:
  CRegKey() = default;
  ~CRegKey() {
    if (m_hKey != nullptr)
      (void)::RegCloseKey(m_hKey);
  }
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;
  // For the call that opens the key to fill in. Use it once: a second fill would overwrite the
  // first handle without closing it.
  HKEY* Receive() { return &m_hKey; }
  HKEY Get() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};

// Takes the error as a value, so a caller that does more work after the failure must save it
// first. Access denied gets a result of its own, apart from the other failures.
EServiceResult Refused(DWORD nError, std::string_view strContext, std::string& strWhy) {
  strWhy = Win32Error(strContext, nError);
  return nError == ERROR_ACCESS_DENIED ? EServiceResult::kNeedsAdmin : EServiceResult::kFailed;
}

// The event log finds its message texts in the program file named here. An existing key is opened
// rather than refused, so installing a second service just writes the same values again.
EServiceResult RegisterEventSource(const std::string& strProgram, std::string& strWhy) {
  CRegKey key;
  LSTATUS nError = ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEventSourceKey, 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, key.Receive(), nullptr);
  if (nError != ERROR_SUCCESS)
    return Refused(static_cast<DWORD>(nError), "cannot register the event source", strWhy);
  const DWORD nTypes = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  // The size of a registry string counts its closing null, hence the + 1.
  nError = ::RegSetValueExA(key.Get(), "EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE*>(strProgram.c_str()),
                            static_cast<DWORD>(strProgram.size() + 1));
  if (nError == ERROR_SUCCESS)
    nError = ::RegSetValueExA(key.Get(), "TypesSupported", 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&nTypes), sizeof nTypes);
  if (nError != ERROR_SUCCESS)
    return Refused(static_cast<DWORD>(nError), "cannot register the event source", strWhy);
  return EServiceResult::kDone;
}

// The services of this program that the manager holds. false with nError when it cannot tell.
bool ListOurServices(SC_HANDLE hManager, std::vector<std::string>& names, DWORD& nError) {
  // The first call passes no buffer and only learns the size needed; its failure is expected. An
  // error that matters comes back from the second call.
  names.clear();
  DWORD nNeeded = 0;
  DWORD nCount = 0;
  DWORD nResume = 0;
  (void)::EnumServicesStatusExA(hManager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                                nullptr, 0, &nNeeded, &nCount, &nResume, nullptr);
  // The extra 1024 bytes leave room for services added between the two calls.
  std::vector<BYTE> buffer(nNeeded + 1024);
  // The resume handle must be zero again, or the listing might not begin with the first service.
  nResume = 0;
  if (!::EnumServicesStatusExA(hManager, SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL,
                               buffer.data(), static_cast<DWORD>(buffer.size()), &nNeeded, &nCount,
                               &nResume, nullptr)) {
    nError = ::GetLastError();
    return false;
  }
  const auto* pServices = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSA*>(buffer.data());
  for (DWORD i = 0; i < nCount; ++i) {
    // This view points into the buffer, so a match is copied into names before the buffer goes.
    const std::string_view strName = pServices[i].lpServiceName;
    // The name must be longer than the prefix: the prefix alone names no service of ours, and the
    // comparison may then read the prefix's length from it. The invariant locale gives the same
    // answer under any user's language settings.
    if (strName.size() > kServiceNamePrefix.size() &&
        CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, strName.data(),
                       static_cast<int>(kServiceNamePrefix.size()), kServiceNamePrefix.data(),
                       static_cast<int>(kServiceNamePrefix.size())) == CSTR_EQUAL)
      names.emplace_back(strName);
  }
  return true;
}

// Whether the manager holds a service of this program other than strName.
bool OtherServiceLeft(SC_HANDLE hManager, const std::string& strName) {
  std::vector<std::string> names;
  DWORD nError = 0;
  if (!ListOurServices(hManager, names, nError))
    return true;  // not known: keep the source
  for (const std::string& strOther : names) {
    // A service just deleted can still be listed until its last handle is closed, so strName is
    // passed over here. The manager ignores case in service names, and so does this comparison.
    if (lstrcmpiA(strOther.c_str(), strName.c_str()) != 0)
      return true;
  }
  return false;
}

// Entries already logged lose their text with the source: only the last service takes it.
void DropEventSourceIfLast(SC_HANDLE hManager, const std::string& strName) {
  if (!OtherServiceLeft(hManager, strName))
    (void)::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kEventSourceKey);
}

// True when the service was not running or has stopped, false with strWhy when the stop is refused
// or takes too long. Blocks the calling thread meanwhile.
bool StopAndWait(SC_HANDLE hService, std::string& strWhy) {
  SERVICE_STATUS status = {};
  if (!::ControlService(hService, SERVICE_CONTROL_STOP, &status)) {
    const DWORD nError = ::GetLastError();
    if (nError == ERROR_SERVICE_NOT_ACTIVE)
      return true;
    // A stop under way already is waited for like ours.
    if (nError != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
      strWhy = Win32Error("cannot stop the service", nError);
      return false;
    }
  }
  // The steady clock keeps the limit at 15 s even if the system time is changed. With 200 ms
  // between queries that is about 75 of them.
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  while (::QueryServiceStatus(hService, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    if (std::chrono::steady_clock::now() > deadline) {
      strWhy = "the service did not stop within " + std::to_string(kStopWait.count()) + " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

// Keeps no state between calls: each method that needs the manager opens its own handle, with the
// rights it needs.
class CWin32ServiceManager final : public CServiceManager {
 public:
  EServiceResult Install(const CServiceConfig& config, std::string& strWhy) override {
    // Creating a service is what an administrator may do: this open is the check.
    const CScHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
      return Refused(::GetLastError(), "cannot open the service manager", strWhy);
    std::string strProgram;
    if (!GetProgramPath(strProgram)) {
      strWhy = "cannot find the program's own path";
      return EServiceResult::kFailed;
    }
    // The folders exist, and are the system's, before a service that reads them does.
    std::string strBase;
    if (!GetMachineAppDataFolder(strBase)) {
      strWhy = "cannot find the machine's application data folder";
      return EServiceResult::kFailed;
    }
    // The parent goes first, because CreateDirectoryA makes one level only.
    const std::string strFolder = strBase + "\\TallyScribe";
    if (!PrepareServiceFolder(strFolder, strWhy) ||
        !PrepareServiceFolder(strFolder + "\\" + config.strPort, strWhy))
      return EServiceResult::kFailed;
    if (const EServiceResult eResult = RegisterEventSource(strProgram, strWhy);
        eResult != EServiceResult::kDone)
      return eResult;
    // The last two nulls, account and password, make the service run as LocalSystem, so the
    // folders above must not be open to other users' changes.
    const CScHandle service(::CreateServiceA(
        manager.Get(), config.strName.c_str(), config.strDisplayName.c_str(), SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
        config.strCommandLine.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) {
      // Saved before the clean-up below, whose own system calls would replace the last error.
      const DWORD nError = ::GetLastError();
      // The event source stays here, since a service already installed may log through it.
      if (nError == ERROR_SERVICE_EXISTS || nError == ERROR_DUPLICATE_SERVICE_NAME)
        return EServiceResult::kExists;
      DropEventSourceIfLast(manager.Get(), config.strName);
      return Refused(nError, "cannot create the service", strWhy);
    }
    std::string strNote;
    if (!Configure(service.Get(), config, strNote, strWhy)) {
      // Nothing half-installed stays behind.
      (void)::DeleteService(service.Get());
      // The service is only marked for deletion while its handle is open, so it goes when this
      // function returns.
      DropEventSourceIfLast(manager.Get(), config.strName);
      return EServiceResult::kFailed;
    }
    // On success strWhy carries the notes on optional settings the system does not know; it is
    // empty when all were set.
    strWhy = strNote;
    return EServiceResult::kDone;
  }

  EServiceResult Uninstall(const std::string& strName, std::string& strWhy) override {
    const CScHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager)
      return Refused(::GetLastError(), "cannot open the service manager", strWhy);
    {
      // The inner block closes this handle before the event source is looked at; the manager
      // removes a deleted service only after its handles are closed.
      const CScHandle service(::OpenServiceA(manager.Get(), strName.c_str(),
                                             SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
      if (!service) {
        const DWORD nError = ::GetLastError();
        if (nError == ERROR_SERVICE_DOES_NOT_EXIST)
          return EServiceResult::kMissing;
        return Refused(nError, "cannot open the service", strWhy);
      }
      if (!StopAndWait(service.Get(), strWhy))
        return EServiceResult::kFailed;
      if (!::DeleteService(service.Get())) {
        const DWORD nError = ::GetLastError();
        // A service already marked for deletion is going anyway, so this counts as removed.
        if (nError != ERROR_SERVICE_MARKED_FOR_DELETE)
          return Refused(nError, "cannot remove the service", strWhy);
      }
    }
    DropEventSourceIfLast(manager.Get(), strName);
    return EServiceResult::kDone;
  }

  EServiceResult ListInstalled(std::vector<std::string>& names, std::string& strWhy) override {
    names.clear();
    // Asks only for the right to enumerate, so listing does not need the full access that Install
    // and Uninstall open with.
    const CScHandle manager(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager)
      return Refused(::GetLastError(), "cannot open the service manager", strWhy);
    DWORD nError = 0;
    if (!ListOurServices(manager.Get(), names, nError))
      return Refused(nError, "cannot list the services", strWhy);
    return EServiceResult::kDone;
  }

  // A path that does not fit fills the whole buffer, so a length equal to its size means cut off.
  // The buffer then doubles from 260 bytes: 520, 1040 and so on up to 33280, where the 32768 check
  // gives up.
  bool GetProgramPath(std::string& strPath) override {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
      const DWORD nLength =
          ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (nLength == 0)
        return false;
      if (nLength < buffer.size()) {
        strPath.assign(buffer.data(), nLength);
        return true;
      }
      if (buffer.size() >= 32768)
        return false;
      buffer.resize(buffer.size() * 2);
    }
  }

 private:
  // Applies the settings that CreateServiceA has no parameters for. False at the first one
  // refused, with strWhy; the caller then deletes the service, so earlier settings need no
  // undoing.
  static bool Configure(SC_HANDLE hService, const CServiceConfig& config, std::string& strNote,
                        std::string& strWhy) {
    // The structure wants a writable string, so it gets a copy of the constant one.
    std::string strDescription = config.strDescription;
    SERVICE_DESCRIPTIONA description = {strDescription.data()};
    SC_ACTION actions[std::size(kRestartDelaysMs)] = {};
    for (std::size_t i = 0; i < std::size(kRestartDelaysMs); ++i)
      actions[i] = {SC_ACTION_RESTART, kRestartDelaysMs[i]};
    SERVICE_FAILURE_ACTIONSA failureActions = {};
    failureActions.dwResetPeriod = kResetPeriodS;
    failureActions.cActions = static_cast<DWORD>(std::size(actions));
    failureActions.lpsaActions = actions;
    // A logger that ends with an error code is as dead as one that crashed.
    SERVICE_FAILURE_ACTIONS_FLAG failureFlag = {TRUE};
    SERVICE_PRESHUTDOWN_INFO preshutdown = {kPreshutdownTimeoutMs};
    const struct {
      DWORD nLevel;
      void* pInfo;
      bool bOptional;  // a system that does not know the setting is told, not refused
      const char* pszWhat;
    } steps[] = {
        {SERVICE_CONFIG_DESCRIPTION, &description, false, "cannot set the service's description"},
        {SERVICE_CONFIG_FAILURE_ACTIONS, &failureActions, false,
         "cannot set the service's recovery actions"},
        {SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &failureFlag, true,
         "cannot make an error exit count as a failure"},
        {SERVICE_CONFIG_PRESHUTDOWN_INFO, &preshutdown, true,
         "cannot set the service's pre-shutdown time"},
    };
    strNote.clear();
    for (const auto& step : steps) {
      if (::ChangeServiceConfig2A(hService, step.nLevel, step.pInfo))
        continue;
      const DWORD nError = ::GetLastError();
      // Only these two errors mean that the setting is unknown; another one, such as access
      // denied, fails even an optional step.
      if (step.bOptional && (nError == ERROR_INVALID_LEVEL || nError == ERROR_INVALID_PARAMETER)) {
        strNote += (strNote.empty() ? "" : "; ") + Win32Error(step.pszWhat, nError);
        continue;
      }
      strWhy = Win32Error(step.pszWhat, nError);
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<CServiceManager> CreateServiceManager() {
  return std::make_unique<CWin32ServiceManager>();
}
