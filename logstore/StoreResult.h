#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "platform/IoResult.h"

// Why the store could not take a line: the counts of frames not stored are kept by it.
enum class EStoreFailure { kNone, kNoFolder, kDiskFull, kLocked, kSyncFailed, kOther };
inline constexpr std::size_t kStoreFailureKinds =
    static_cast<std::size_t>(EStoreFailure::kOther) + 1;

// The outcome of a store operation: success, or the failure's kind and its words for a user,
// which name the folder or the file and contain "cannot".
class [[nodiscard]] CStoreResult {
 public:
  CStoreResult() = default;
  // A failure before today's file was open: a file that opens again can store again.
  static CStoreResult Failed(std::string strWhy, EStoreFailure eKind = EStoreFailure::kOther) {
    CStoreResult result;
    result.m_eKind = eKind == EStoreFailure::kNone ? EStoreFailure::kOther : eKind;
    result.m_strWhy = std::move(strWhy);
    return result;
  }
  // A failure after today's file was opened (a write or a sync): a file that opens again is
  // then no sign that lines can be stored again.
  static CStoreResult FailedWrite(std::string strWhy, EStoreFailure eKind = EStoreFailure::kOther) {
    CStoreResult result = Failed(std::move(strWhy), eKind);
    result.m_bWrite = true;
    return result;
  }
  static CStoreResult FromIo(const CIoResult& io) {
    switch (io.Kind()) {
      case CIoResult::EKind::kOk:
        return {};
      case CIoResult::EKind::kInUse:
        return Failed(io.Why(), EStoreFailure::kLocked);
      case CIoResult::EKind::kNoFolder:
        return Failed(io.Why(), EStoreFailure::kNoFolder);
      case CIoResult::EKind::kDiskFull:
        return Failed(io.Why(), EStoreFailure::kDiskFull);
      case CIoResult::EKind::kOther:
        break;
    }
    return Failed(io.Why());
  }

  bool IsOk() const { return m_eKind == EStoreFailure::kNone; }
  explicit operator bool() const { return IsOk(); }
  EStoreFailure Kind() const { return m_eKind; }
  // Empty on success.
  const std::string& Why() const { return m_strWhy; }
  bool IsWriteFailure() const { return m_bWrite; }

 private:
  EStoreFailure m_eKind = EStoreFailure::kNone;
  std::string m_strWhy;
  bool m_bWrite = false;
};
