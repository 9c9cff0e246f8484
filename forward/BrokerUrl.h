#pragma once

#include <string>
#include <string_view>

// Where the broker is: "mqtt://host[:port]" (1883 by default) or "mqtts://host[:port]" (TLS,
// 8883 by default); an IPv6 address goes in brackets.
struct CBrokerUrl {
  bool bTls = false;
  std::string strHost;
  int nPort = 0;

  // The URL as status lines show it: never with a user name or password, which it cannot hold.
  std::string Text() const;
};

// false, with strWhy in words for a user, for anything else. A user name or password in the
// URL is refused: it would show in the process list and in every status line.
[[nodiscard]] bool ParseBrokerUrl(std::string_view strUrl, CBrokerUrl& url, std::string& strWhy);
