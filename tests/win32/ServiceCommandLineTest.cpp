/*
 * Checks that a service's command line comes apart into exactly the arguments it was built from.
 * Install options go through ParseRunOptions and MakeServiceConfig, and odd texts through
 * QuoteArgument alone. Both results are then split by the system's own parser, so the quoting is
 * measured against Windows and not against a second copy of its rules.
 */
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CRunOptions.h"
#include "app/cli/ParseRunOptions.h"
#include "app/cli/ServiceCommands.h"

namespace {

// What the system makes of a command line, as the service manager's process gets it.
std::vector<std::string> SplitAsWindowsDoes(const std::string& strLine) {
  const std::wstring strWide(strLine.begin(), strLine.end());  // the test's text is ASCII
  int nArgs = 0;
  LPWSTR* ppszArgs = ::CommandLineToArgvW(strWide.c_str(), &nArgs);
  std::vector<std::string> args;
  for (int i = 0; ppszArgs != nullptr && i < nArgs; ++i) {
    // Copied out before the LocalFree below, which releases the array and its strings as one
    // block.
    const std::wstring strArg = ppszArgs[i];
    args.emplace_back(strArg.begin(), strArg.end());
  }
  ::LocalFree(ppszArgs);
  return args;
}

TEST(ServiceCommandLine, TheSystemGivesBackEveryArgumentOfTheServiceWhole) {
  // A closing backslash is the hard case: in "C:\My Logs\" the last \" would read as a literal
  // quote and swallow the next argument, so that backslash has to be doubled.
  const struct {
    const char* pszCase;
    const char* pszFolder;
  } cases[] = {
      {"spaces and the closing backslash", "C:\\Tally Scribe\\My Logs\\"},
      {"two closing backslashes", "D:\\Logs\\\\"},
      {"server share", "\\\\server\\share\\logs\\"},
      {"no closing backslash", "C:\\Logs"},
  };
  for (const auto& c : cases) {
    const char* argv[] = {"tallyscribe", "--install-service",    "COM3", "--folder", c.pszFolder,
                          "--metrics",   "C:\\prom dir\\ts.prom"};
    CRunOptions options;
    std::string strError;
    ASSERT_TRUE(ParseRunOptions(7, argv, options, strError)) << strError;
    CServiceConfig config;
    ASSERT_TRUE(MakeServiceConfig(options, "C:\\Program Files\\TallyScribe\\tallyscribe.com",
                                  config, strError))
        << c.pszCase << ": " << strError;
    // The install switch becomes --service; the port and the other options follow unchanged.
    const std::vector<std::string> expected = {"C:\\Program Files\\TallyScribe\\tallyscribe.com",
                                               "--service",
                                               "COM3",
                                               "--folder",
                                               c.pszFolder,
                                               "--metrics",
                                               "C:\\prom dir\\ts.prom"};
    EXPECT_EQ(SplitAsWindowsDoes(config.strCommandLine), expected) << c.pszCase;
  }
  // Any text at all, quotes and backslashes included, comes back as the one argument it was.
  for (const std::string strArg : {"a\"b", "a\\\"b", "\\\\\"", "x \" --cc \"", "\\", ""}) {
    // The text stands second because the system reads the program name by other rules, without
    // backslash escapes; "end" shows that nothing after it is swallowed.
    const std::vector<std::string> args =
        SplitAsWindowsDoes("prog.com " + QuoteArgument(strArg) + " end");
    EXPECT_EQ(args, (std::vector<std::string>{"prog.com", strArg, "end"})) << strArg;
  }
}

}  // namespace
