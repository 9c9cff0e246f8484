/*
 * Makes certificates by running the openssl command once per step, each step writing its files
 * into m_strFolder. Create() first makes two self-signed authorities, then a key and a signing
 * request for the server, and last has the first authority sign that request. Signing must come
 * last, as it reads the request and the authority's key and certificate. The first failure ends
 * the sequence with its reason in strWhy.
 */
#include "tests/forward/CTestCertificates.h"

#include <fstream>
#include <utility>
#include <vector>

#include "tests/support/CChildProcess.h"

namespace {

constexpr const char* kOpenssl = "/usr/bin/openssl";
// Small, quick keys; strength is no concern of a test.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};

}  // namespace

CTestCertificates::CTestCertificates(std::string strFolder) : m_strFolder(std::move(strFolder)) {}

bool CTestCertificates::Run(const std::vector<std::string>& args, std::string& strWhy) {
  CChildProcess openssl;
  if (!openssl.Start(kOpenssl, args)) {
    strWhy = std::string("cannot start ") + kOpenssl;
    return false;
  }
  // WaitExit() yields no value on a timeout, and an empty optional never equals 0, so a hung
  // openssl counts as a failure just like a nonzero exit.
  if (openssl.WaitExit(std::chrono::seconds(60)) == 0)
    return true;
  strWhy = "openssl " + args.front() + ": " + openssl.Stderr();
  return false;
}

bool CTestCertificates::MakeCa(const std::string& strName, const std::string& strSubject,
                               std::string& strWhy) {
  // With -x509, req writes a self-signed certificate instead of a signing request.
  std::vector<std::string> args = {"req", "-x509"};
  args.insert(args.end(), kNewKey.begin(), kNewKey.end());
  const std::vector<std::string> rest = {"-keyout", m_strFolder + "/" + strName + ".key",
                                         "-out",    m_strFolder + "/" + strName + ".pem",
                                         "-days",   "2",
                                         "-subj",   strSubject,
                                         "-addext", "basicConstraints=critical,CA:TRUE",
                                         "-addext", "keyUsage=critical,keyCertSign,cRLSign"};
  args.insert(args.end(), rest.begin(), rest.end());
  return Run(args, strWhy);
}

bool CTestCertificates::Create(std::string& strWhy) {
  if (!MakeCa("ca", "/CN=TallyScribe test CA", strWhy) ||
      !MakeCa("other-ca", "/CN=Unrelated test CA", strWhy))
    return false;

  const std::string strExtensions = m_strFolder + "/server.ext";
  {
    // The inner block closes the file, and so flushes it, before openssl reads it.
    std::ofstream ext(strExtensions, std::ios::trunc);
    // TLS clients check the host against subjectAltName, so it lists both the name and the address
    // a test may connect to.
    ext << "basicConstraints=CA:FALSE\n"
        << "keyUsage=critical,digitalSignature,keyAgreement\n"
        << "extendedKeyUsage=serverAuth\n"
        << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    if (!ext) {
      strWhy = "cannot write " + strExtensions;
      return false;
    }
  }
  std::vector<std::string> request = {"req"};
  request.insert(request.end(), kNewKey.begin(), kNewKey.end());
  const std::vector<std::string> requestRest = {
      "-keyout", ServerKeyFile(), "-out", m_strFolder + "/server.csr", "-subj", "/CN=localhost"};
  request.insert(request.end(), requestRest.begin(), requestRest.end());
  // The request carries none of the extensions above; -extfile adds them at signing.
  // -CAcreateserial makes the serial number file that a new authority does not have yet.
  return Run(request, strWhy) &&
         Run({"x509", "-req", "-in", m_strFolder + "/server.csr", "-CA", CaFile(), "-CAkey",
              m_strFolder + "/ca.key", "-CAcreateserial", "-out", ServerCertFile(), "-days", "2",
              "-extfile", strExtensions},
             strWhy);
}
