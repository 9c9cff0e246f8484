/*
 * Creates a uniquely named folder for a test and deletes it with the object, on Windows and on
 * POSIX systems. If creation fails, the test is marked as failed and the path stays empty, which
 * tells the destructor to delete nothing.
 */
#include "tests/support/CTempDir.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
CTempDir::CTempDir() {
  char szBase[MAX_PATH + 1] = {};
  const DWORD nBase = ::GetTempPathA(sizeof szBase, szBase);
  // A result above MAX_PATH is the size needed, not a length written.
  if (nBase == 0 || nBase > MAX_PATH) {
    ADD_FAILURE() << "the system names no temporary folder";
    return;
  }
  // A fresh name: the process id and a counter, stepped past names that exist already.
  for (unsigned nTry = 0; nTry < 1000; ++nTry) {
    // GetTempPathA ends its result with a backslash, so none is added.
    const std::string strPath = std::string(szBase) + "ts-test-" +
                                std::to_string(::GetCurrentProcessId()) + "-" +
                                std::to_string(::GetTickCount() + nTry);
    if (::CreateDirectoryA(strPath.c_str(), nullptr)) {
      m_strPath = strPath;
      return;
    }
  }
  ADD_FAILURE() << "cannot create a temporary folder in " << szBase;
}
#else
CTempDir::CTempDir() {
  const char* pszBase = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string strTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/ts-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder from " << strTemplate;
    return;
  }
  m_strPath = buffer.data();
}
#endif

CTempDir::~CTempDir() {
  if (m_strPath.empty())
    return;
  // Taking an error code keeps both calls from throwing inside a destructor.
  std::error_code error;
  // Tests may have taken write permission away; give it back so everything can go.
  std::filesystem::permissions(m_strPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(m_strPath, error);
}

std::string CTempDir::File(const std::string& strName) const {
#ifdef _WIN32
  return m_strPath + "\\" + strName;
#else
  return m_strPath + "/" + strName;
#endif
}
