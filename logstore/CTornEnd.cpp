#include "logstore/CTornEnd.h"

#include <algorithm>
#include <string_view>
#include <thread>

namespace {

// A torn end is part of one record; a file whose last CR LF lies farther back than this is not
// one of ours, and is left as it is.
constexpr std::size_t kMaxTornBytes = 64 * 1024;

}  // namespace

CStoreResult CTornEnd::SetAside(CFileSystem& fileSystem, CFile& file, const std::string& strPath,
                                const std::string& strFolder, std::uint64_t& nSize,
                                std::string& strNotice) {
  // Another program appending without our lock shows the first part of its record for a
  // moment (a write across a page boundary grows the file page by page): only an end that
  // stays as it is was torn. A writer that goes on is left to finish its record.
  for (int nCheck = 0; nCheck < m_nSettleChecks; ++nCheck) {
    std::this_thread::sleep_for(kSettleStep);
    std::uint64_t nNow = 0;
    if (const CIoResult result = file.GetSize(nNow); !result)
      return CStoreResult::FromIo(result);
    if (nNow != nSize)
      return {};
  }
  std::size_t nRead = 0;
  const std::size_t nWindow =
      static_cast<std::size_t>(std::min<std::uint64_t>(nSize, kMaxTornBytes));
  std::string strWindow(nWindow, '\0');
  CIoResult read = file.Seek(nSize - nWindow);
  if (read)
    read = file.Read(strWindow.data(), nWindow, nRead);
  if (read)
    read = file.Seek(0);
  if (!read)
    return CStoreResult::FromIo(read);
  if (nRead != nWindow)
    return CStoreResult::Failed("cannot read " + strPath + ": it became shorter while being read");
  const std::size_t nLineEnd = strWindow.rfind("\r\n");
  if (nLineEnd == std::string::npos && nWindow < nSize)
    return {};  // no record of ours ends near the end: not a torn record
  const std::size_t nKeep = nLineEnd == std::string::npos ? 0 : nLineEnd + 2;
  const std::string_view tail = std::string_view(strWindow).substr(nKeep);

  const std::string strSide = strPath + ".torn";
  const auto failMend = [&strPath](const CIoResult& result, EStoreFailure eKind) {
    return CStoreResult::Failed(
        "cannot store in " + strPath + ": its torn end cannot be set aside (" + result.Why() + ")",
        eKind);
  };
  bool bSideExisted = false;
  CIoResult result;
  std::unique_ptr<CFile> pSide = fileSystem.OpenAlways(strSide, bSideExisted, result);
  if (!pSide)
    return failMend(result, EStoreFailure::kOther);
  std::size_t nWritten = 0;
  result = pSide->Write(tail.data(), tail.size(), nWritten);
  if (!result)
    return failMend(result, result.Kind() == CIoResult::EKind::kDiskFull ? EStoreFailure::kDiskFull
                                                                         : EStoreFailure::kOther);
  if (result = pSide->Sync(); !result)
    return failMend(result, EStoreFailure::kSyncFailed);
  pSide.reset();
  if (!bSideExisted) {
    if (result = fileSystem.SyncFolder(strFolder); !result)
      return failMend(result, EStoreFailure::kSyncFailed);
  }
  // Only once the bytes are safe in the side file are they cut from the day file.
  const std::uint64_t nNewSize = nSize - tail.size();
  result = file.Truncate(nNewSize);
  if (result)
    result = file.Sync();
  if (result)
    result = file.Seek(0);
  if (!result)
    return failMend(result, EStoreFailure::kOther);
  nSize = nNewSize;
  m_nSetAside.fetch_add(1, std::memory_order_relaxed);
  strNotice = "the end of " + strPath + " was a torn record: " + std::to_string(tail.size()) +
              " bytes set aside in " + strSide;
  return {};
}
