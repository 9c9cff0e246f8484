/*
 * Turns a broker URL into host, port and TLS flag, and back into text. Parsing peels the string
 * from the outside in: scheme, one closing slash, refused parts, then host and port. The first
 * problem ends it with a reason in strWhy.
 */
#include "forward/BrokerUrl.h"

#include <charconv>

namespace {

constexpr std::string_view kPlain = "mqtt://";
constexpr std::string_view kTls = "mqtts://";

}  // namespace

std::string CBrokerUrl::Text() const {
  const bool bIpv6 = strHost.find(':') != std::string::npos;
  return std::string(bTls ? kTls : kPlain) + (bIpv6 ? "[" + strHost + "]" : strHost) + ":" +
         std::to_string(nPort);
}

bool ParseBrokerUrl(std::string_view strUrl, CBrokerUrl& url, std::string& strWhy) {
  const auto fail = [&](const std::string& strProblem) {
    strWhy = "the broker URL \"" + std::string(strUrl) + "\" " + strProblem;
    return false;
  };
  // Filled apart from url, which therefore stays unchanged on failure.
  CBrokerUrl parsed;
  std::string_view strRest;
  if (strUrl.substr(0, kPlain.size()) == kPlain) {
    strRest = strUrl.substr(kPlain.size());
  } else if (strUrl.substr(0, kTls.size()) == kTls) {
    parsed.bTls = true;
    strRest = strUrl.substr(kTls.size());
  } else {
    return fail("must begin with mqtt:// or mqtts://");
  }
  if (!strRest.empty() && strRest.back() == '/')
    strRest.remove_suffix(1);
  if (strRest.find('@') != std::string_view::npos) {
    // Does not go through fail, which would repeat the URL and the password in it.
    strWhy =
        "the broker URL must not hold a user name or password: put them in a file given "
        "with --mqtt-credentials";
    return false;
  }
  if (strRest.find_first_of("/?#") != std::string_view::npos)
    return fail("has a path, query or fragment; give only mqtt://host[:port]");
  std::string_view strPort;
  if (!strRest.empty() && strRest.front() == '[') {
    const std::size_t nClose = strRest.find(']');
    if (nClose == std::string_view::npos)
      return fail("has an IPv6 address without its closing bracket");
    // For "[::1]:1884" nClose is 4, so the host is "::1" and ":1884" remains.
    parsed.strHost = std::string(strRest.substr(1, nClose - 1));
    strRest.remove_prefix(nClose + 1);
    if (!strRest.empty()) {
      if (strRest.front() != ':')
        return fail("has something after the IPv6 address that is not a port");
      strPort = strRest.substr(1);
      if (strPort.empty())
        return fail("has an empty port");
    }
  } else {
    // An unbracketed "::1" splits into host ":" and port "1"; the colon left in the host gives it
    // away.
    const std::size_t nColon = strRest.rfind(':');
    parsed.strHost = std::string(strRest.substr(0, nColon));
    if (nColon != std::string_view::npos) {
      strPort = strRest.substr(nColon + 1);
      if (strPort.empty())
        return fail("has an empty port");
    }
    if (parsed.strHost.find(':') != std::string::npos)
      return fail("has an IPv6 address without brackets");
  }
  if (parsed.strHost.empty())
    return fail("has no host");
  parsed.nPort = parsed.bTls ? 8883 : 1883;
  if (!strPort.empty()) {
    int nPort = 0;
    const auto [pEnd, error] =
        std::from_chars(strPort.data(), strPort.data() + strPort.size(), nPort);
    // "80x" stops before the end, and a number too large for int sets error.
    if (error != std::errc() || pEnd != strPort.data() + strPort.size() || nPort < 1 ||
        nPort > 65535)
      return fail("has a port that is not a number from 1 to 65535");
    parsed.nPort = nPort;
  }
  url = std::move(parsed);
  return true;
}
