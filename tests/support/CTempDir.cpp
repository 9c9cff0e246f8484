#include "tests/support/CTempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

CTempDir::CTempDir() {
  const char* pszBase = std::getenv("TMPDIR");
  std::string strTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/ts-test-XXXXXX";
  std::vector<char> buffer(strTemplate.begin(), strTemplate.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder from " << strTemplate;
    return;
  }
  m_strPath = buffer.data();
}

CTempDir::~CTempDir() {
  if (m_strPath.empty()) return;
  std::error_code error;
  // Tests may have taken write permission away; give it back so everything can go.
  std::filesystem::permissions(m_strPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  std::filesystem::remove_all(m_strPath, error);
}

std::string CTempDir::File(const std::string& strName) const { return m_strPath + "/" + strName; }
