#pragma once

#include <string>
#include <utility>

// The outcome of one file operation: success, or the failure's kind and its words for a user,
// which name the file or its folder and contain "cannot" ("cannot write /data/20261216.CSV:
// No space left on device"). Returned by the operation itself, so no caller reads a failure
// that an earlier call left behind.
class [[nodiscard]] CIoResult {
 public:
  enum class EKind {
    kOk,
    kInUse,     // another writer holds the file, which may be free again in a moment
    kNoFolder,  // the folder the file should be in does not exist (or is not a folder)
    kDiskFull,  // the disk (or the user's quota) is full
    kOther,
  };

  CIoResult() = default;
  static CIoResult Failed(std::string strWhy, EKind eKind = EKind::kOther) {
    CIoResult result;
    result.m_eKind = eKind == EKind::kOk ? EKind::kOther : eKind;
    result.m_strWhy = std::move(strWhy);
    return result;
  }

  bool IsOk() const { return m_eKind == EKind::kOk; }
  explicit operator bool() const { return IsOk(); }
  EKind Kind() const { return m_eKind; }
  // Empty on success.
  const std::string& Why() const { return m_strWhy; }

 private:
  EKind m_eKind = EKind::kOk;
  std::string m_strWhy;
};
