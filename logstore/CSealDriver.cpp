#include "logstore/CSealDriver.h"

#include <utility>

#include "logstore/Notice.h"

#include "seal/CSealWriter.h"

namespace {

int DayNumber(const CLocalTime& t) {
  return (t.nYear * 100 + t.nMonth) * 100 + t.nDay;
}

}  // namespace

CSealDriver::CSealDriver(CFileSystem& fileSystem) : m_fileSystem(fileSystem) {}

CSealDriver::~CSealDriver() = default;

void CSealDriver::SetKey(std::shared_ptr<const CSealKey> pKey, const CLocalTime& now) {
  if (pKey == m_pKey)
    return;
  Close(now);
  m_pKey = std::move(pKey);
  m_strRefused.clear();
}

bool CSealDriver::Seals(const std::string& strPath) const {
  return m_pSeal && m_pSeal->GetDayFile() == strPath;
}

bool CSealDriver::TakeUp(const COpened& opened, const CLocalTime& now) {
  if (!m_pKey)
    return false;
  if (Seals(opened.strPath)) {
    std::string strWhy;
    if (opened.bFileMade) {
      // The file was removed under the seal: what the seal holds is evidence of the old one.
      m_pSeal.reset();
    } else if (!IsInPlace(strWhy)) {
      // The seal in its place now (none, or an older copy) is taken up as any other.
      AddNotice(m_strNotice, strWhy);
      LetGo();
    } else if (opened.pTail != nullptr &&
               !m_pSeal->FitsDayFile(opened.nSize, *opened.pTail, strWhy)) {
      AddNotice(m_strNotice, strWhy + "; its new lines are not sealed");
      LetGo();
      m_strRefused = opened.strPath;
      return false;
    } else {
      return false;
    }
  }
  if (m_strRefused == opened.strPath)
    return false;
  if (m_pSeal) {
    const bool bDayEnded = DayNumber(now) > m_nSealDay;
    // Its final checkpoint and the day's signature vouch for lines that may still be only in
    // memory: they wait for the sync that puts those lines on the disk.
    if (opened.bLinesWaiting)
      m_retired.push_back({std::move(m_pSeal), bDayEnded});
    else
      Close(std::move(m_pSeal), now, bDayEnded);
  }
  auto pSeal = std::make_unique<CSealWriter>(m_pKey);
  bool bMade = false;
  std::string strWhy;
  const bool bOpened = pSeal->Open(m_fileSystem, opened.strPath, opened.nSize, now, bMade, strWhy);
  AddNotice(m_strNotice, pSeal->TakeNotice());
  if (!bOpened) {
    m_strRefused = opened.strPath;
    AddNotice(m_strNotice, strWhy);
    return false;
  }
  m_strWhy.clear();
  m_nSealDay = DayNumber(now);
  m_pSeal = std::move(pSeal);
  m_bPlaceChecked = true;
  return bMade;
}

void CSealDriver::SealRecord(CFile& file, std::uint64_t nOffset, const char* pRecord,
                             std::size_t nSize, const CLocalTime& now) {
  std::uint64_t nFileSize = 0;
  // Bytes of a program that appends without our lock may have come first: the record is then
  // not where it would be sealed, and is left unsealed.
  if (!file.GetSize(nFileSize) || nFileSize != nOffset + nSize)
    return;
  std::string strWhy;
  const bool bSealed = m_pSeal->AddRecord(nOffset, pRecord, nSize, now, strWhy);
  AddNotice(m_strNotice, m_pSeal->TakeNotice());
  if (bSealed) {
    m_strWhy.clear();
    return;
  }
  if (strWhy != m_strWhy)
    AddNotice(m_strNotice, "a line of " + m_pSeal->GetDayFile() + " is not sealed: " + strWhy);
  m_strWhy = std::move(strWhy);
}

bool CSealDriver::IsInPlace(std::string& strWhy) {
  if (!m_bPlaceChecked)
    m_bPlaceChecked = m_pSeal->IsInPlace(strWhy);
  return m_bPlaceChecked;
}

bool CSealDriver::Sync(std::string& strWhy) {
  m_bPlaceChecked = false;
  return !m_pSeal || m_pSeal->Sync(strWhy);
}

void CSealDriver::CloseRetired(const CLocalTime& now) {
  for (CRetired& retired : m_retired)
    Close(std::move(retired.pSeal), now, retired.bDayEnded);
  m_retired.clear();
}

void CSealDriver::Close(const CLocalTime& now) {
  CloseRetired(now);
  if (m_pSeal)
    Close(std::move(m_pSeal), now, false);
}

void CSealDriver::Close(std::unique_ptr<CSealWriter> pSeal, const CLocalTime& now, bool bDayEnded) {
  std::string strWhy;
  if (!pSeal->Close(now, bDayEnded, strWhy))
    AddNotice(m_strNotice, "cannot close the seal of " + pSeal->GetDayFile() + ": " + strWhy);
}

void CSealDriver::LetGo() {
  // No final checkpoint and no day signature: what the seal holds is evidence of what it
  // sealed, and the file in its place now is not that.
  std::string strWhy;
  (void)m_pSeal->Sync(strWhy);  // its entries belong to records already stored
  m_pSeal.reset();
}

std::string CSealDriver::TakeNotice() {
  return std::exchange(m_strNotice, std::string());
}
