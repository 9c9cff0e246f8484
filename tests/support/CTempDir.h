#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes. Path() has no closing separator.
class CTempDir {
 public:
  CTempDir();
  ~CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;

  const std::string& Path() const { return m_strPath; }
  // Path() + "/" + strName
  std::string File(const std::string& strName) const;

 private:
  std::string m_strPath;
};
