#pragma once

#include <string>
#include <vector>

// A certificate authority of a test's own, made with the openssl command in strFolder (which
// must outlive it): its certificate, a server certificate it signed for "localhost" and
// 127.0.0.1, and a second authority that signed nothing here, for a peer that must be refused.
class CTestCertificates {
 public:
  explicit CTestCertificates(std::string strFolder);

  // Makes every file; false (with openssl's words in strWhy) when one could not be made.
  [[nodiscard]] bool Create(std::string& strWhy);

  std::string CaFile() const { return m_strFolder + "/ca.pem"; }
  std::string ServerCertFile() const { return m_strFolder + "/server.pem"; }
  std::string ServerKeyFile() const { return m_strFolder + "/server.key"; }
  std::string OtherCaFile() const { return m_strFolder + "/other-ca.pem"; }

 private:
  bool MakeCa(const std::string& strName, const std::string& strSubject, std::string& strWhy);
  bool Run(const std::vector<std::string>& args, std::string& strWhy);

  std::string m_strFolder;
};
