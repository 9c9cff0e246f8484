/*
 * Checks the service options of the command line in two stages: what the parser accepts, and what
 * the commands then ask of a service manager. The fake manager notes requests and gives prepared
 * answers, so nothing is installed on the machine. A command test passes arguments through Parse,
 * hands the options to RunCommand with a fake whose answers are already set, then compares the
 * exit code, the output and the recorded requests. Port checking, argument quoting and option
 * parsing are also tested directly, without a manager.
 */
#include "app/cli/ServiceCommands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/CRunOptions.h"
#include "app/cli/ParseRunOptions.h"

namespace {

// The service manager as the commands see it: what they asked for, and the answer to give.
class CFakeServiceManager final : public CServiceManager {
 public:
  // The request is recorded before the answer is given, so a refused installation is in
  // m_installed as well. An empty m_installed therefore proves that the command never called
  // Install, not merely that it failed.
  EServiceResult Install(const CServiceConfig& config, std::string& strWhy) override {
    m_installed.push_back(config);
    strWhy = m_strWhy;
    return m_eResult;
  }
  // With m_strStuck set, one service fails while the others get m_eResult, which lets one run hold
  // both outcomes. The name is recorded in either case, so m_uninstalled lists attempts, not
  // successes.
  EServiceResult Uninstall(const std::string& strName, std::string& strWhy) override {
    m_uninstalled.push_back(strName);
    strWhy = m_strWhy;
    return strName == m_strStuck ? EServiceResult::kFailed : m_eResult;
  }
  EServiceResult ListInstalled(std::vector<std::string>& names, std::string& strWhy) override {
    names = m_listed;
    strWhy = m_strWhy;
    return m_eListResult;
  }
  bool GetProgramPath(std::string& strPath) override {
    // The space in this path makes the quotes around the program necessary in the registered
    // command line; without them the path would split there.
    strPath = "C:\\Program Files\\TallyScribe\\tallyscribe.com";
    return true;
  }

  EServiceResult m_eResult = EServiceResult::kDone;
  std::string m_strWhy;
  std::vector<CServiceConfig> m_installed;
  std::vector<std::string> m_uninstalled;
  std::vector<std::string> m_listed;
  EServiceResult m_eListResult = EServiceResult::kDone;
  std::string m_strStuck;  // the service whose removal fails
};

// Takes the arguments as a user types them and puts the program name in front, as main would
// receive them. A rejected line is reported with EXPECT_TRUE, since ASSERT_TRUE needs a function
// returning void, so this suits just lines that the parser must accept.
CRunOptions Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "tallyscribe");
  CRunOptions options;
  std::string strError;
  EXPECT_TRUE(ParseRunOptions(static_cast<int>(args.size()), args.data(), options, strError))
      << strError;
  return options;
}

struct CCommandRun {
  int nExit;
  std::string strOut;
  std::string strErr;
};

// The streams are captured around the call alone, so the texts hold the command's own output.
// GoogleTest allows one capture per stream at a time, so both are fetched before returning and
// runs must not be nested.
CCommandRun RunCommand(const CRunOptions& options, CServiceManager& manager) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int nExit = RunServiceCommand(options, manager);
  std::string strOut = testing::internal::GetCapturedStdout();
  return {nExit, strOut, testing::internal::GetCapturedStderr()};
}

// The canonical name is in capitals: com10 gives COM10. The check matters because the port goes
// into the registered command line without quotes, as in --service COM3; a space or a quote in it
// would turn the rest into further arguments.
TEST(ServiceCommands, APortNameIsLettersThenDigitsAndNothingThatCouldEscapeTheCommandLine) {
  const struct {
    const char* pszCase;
    std::string strPort;
    std::optional<std::string> strCanonical;  // none: refused
  } cases[] = {
      {"plain", "COM3", "COM3"},
      {"two digits, lower case", "com10", "COM10"},
      {"another driver's name", "CNCA0", "CNCA0"},
      {"empty", "", std::nullopt},
      {"digit first", "3COM", std::nullopt},
      {"space", "COM 3", std::nullopt},
      {"quote and option", "COM3\" --folder C:\\", std::nullopt},
      {"path", "..\\COM3", std::nullopt},
      {"device namespace", "\\\\.\\COM3", std::nullopt},
      {"over the port-name limit", "COM" + std::string(300, '1'), std::nullopt},
  };
  for (const auto& c : cases) {
    std::string strCanonical;
    std::string strWhy;
    const bool bValid = CheckServicePort(c.strPort, strCanonical, strWhy);
    EXPECT_EQ(bValid, c.strCanonical.has_value()) << c.pszCase;
    if (bValid)
      EXPECT_EQ(strCanonical, *c.strCanonical) << c.pszCase;
    else
      EXPECT_FALSE(strWhy.empty()) << c.pszCase;
  }
}

// The rules of CommandLineToArgvW: 2n backslashes before a quote are n and the quote ends or
// starts quoting; 2n+1 are n and a literal quote; backslashes anywhere else are literal.
TEST(ServiceCommands, AnArgumentIsQuotedSoThatTheCommandLineGivesItBackWhole) {
  const struct {
    const char* pszCase;
    std::string strArg;
    std::string strQuoted;
  } cases[] = {
      {"plain", "C:\\Logs", "\"C:\\Logs\""},
      {"spaces", "C:\\Tally Scribe\\Logs", "\"C:\\Tally Scribe\\Logs\""},
      {"closing backslash", "C:\\Logs\\", "\"C:\\Logs\\\\\""},
      {"two closing backslashes", "C:\\Logs\\\\", "\"C:\\Logs\\\\\\\\\""},
      {"quote", "a\"b", "\"a\\\"b\""},
      {"backslash before a quote", "a\\\"b", "\"a\\\\\\\"b\""},
      {"empty", "", "\"\""},
      {"server share", "\\\\server\\share\\", "\"\\\\server\\share\\\\\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuoteArgument(c.strArg), c.strQuoted) << c.pszCase;
}

// The port is typed as com3, yet the service name, the display name and the command line carry
// COM3, so the canonical form is used throughout.
TEST(ServiceCommands, InstallRegistersOneServicePerPortWithItsOptionsQuoted) {
  CFakeServiceManager manager;
  const CCommandRun run = RunCommand(Parse({"--install-service", "com3"}), manager);
  EXPECT_EQ(run.nExit, 0) << run.strErr;
  ASSERT_EQ(manager.m_installed.size(), 1u);
  // A reference into the fake's vector: another Install on the same manager could move the
  // elements and leave it dangling.
  const CServiceConfig& config = manager.m_installed[0];
  EXPECT_EQ(config.strName, "TallyScribe COM3");
  EXPECT_EQ(config.strDisplayName, "TallyScribe data logger on COM3");
  // No folder given: the service's own data folder holds its day files.
  EXPECT_EQ(config.strCommandLine,
            "\"C:\\Program Files\\TallyScribe\\tallyscribe.com\" --service COM3");
  EXPECT_NE(run.strOut.find("net start \"TallyScribe COM3\""), std::string::npos) << run.strOut;

  CFakeServiceManager withOptions;
  const CCommandRun run2 =
      RunCommand(Parse({"--install-service", "COM10", "--folder", "D:\\My Logs\\", "--cc",
                        "--metrics", "C:\\prom\\ts.prom"}),
                 withOptions);
  EXPECT_EQ(run2.nExit, 0) << run2.strErr;
  ASSERT_EQ(withOptions.m_installed.size(), 1u);
  EXPECT_EQ(withOptions.m_installed[0].strCommandLine,
            "\"C:\\Program Files\\TallyScribe\\tallyscribe.com\" --service COM10 --folder "
            "\"D:\\My Logs\\\\\" --cc --metrics \"C:\\prom\\ts.prom\"");
}

// These lines pass the parser, as Parse expects, so the refusal comes from RunServiceCommand. It
// ends with 2, while the manager's refusals in the next test end with 1. A relative path would
// depend on the directory the service happens to run in; D:Logs counts as relative too, since it
// starts from the current directory of drive D.
TEST(ServiceCommands, ValuesAServiceCannotUseAreRefusedBeforeAnythingIsRegistered) {
  const struct {
    const char* pszCase;
    std::vector<const char*> args;
  } cases[] = {
      {"not a port", {"--install-service", "COM3 --x"}},
      {"relative folder", {"--install-service", "COM3", "--folder", "Logs"}},
      {"drive-relative folder", {"--install-service", "COM3", "--folder", "D:Logs"}},
      {"quote in the folder", {"--install-service", "COM3", "--folder", "C:\\a\" --cc \"b"}},
      {"line feed in the folder", {"--install-service", "COM3", "--folder", "C:\\a\nb"}},
      {"relative metrics file", {"--install-service", "COM3", "--metrics", "ts.prom"}},
  };
  for (const auto& c : cases) {
    CFakeServiceManager manager;
    const CCommandRun run = RunCommand(Parse(c.args), manager);
    EXPECT_EQ(run.nExit, 2) << c.pszCase;
    EXPECT_TRUE(manager.m_installed.empty()) << c.pszCase;
    EXPECT_EQ(run.strErr.rfind("tallyscribe: ", 0), 0u) << c.pszCase << ": " << run.strErr;
  }
}

// One m_eResult answers installation and removal alike, so a row chooses the operation by its
// arguments. The reason text is supplied in every row, but just the last one expects it in the
// message.
TEST(ServiceCommands, TheManagersAnswersAreToldClearlyWithANonZeroExit) {
  const struct {
    const char* pszCase;
    std::vector<const char*> args;
    EServiceResult eResult;
    const char* pszSaid;
  } cases[] = {
      {"install without rights",
       {"--install-service", "COM3"},
       EServiceResult::kNeedsAdmin,
       "installing a service needs an administrator: run it from an elevated command prompt"},
      {"uninstall without rights",
       {"--uninstall-service", "COM3"},
       EServiceResult::kNeedsAdmin,
       "removing a service needs an administrator"},
      {"installed already",
       {"--install-service", "COM3"},
       EServiceResult::kExists,
       "is installed already; remove it first with --uninstall-service COM3"},
      {"nothing to remove",
       {"--uninstall-service", "com3"},
       EServiceResult::kMissing,
       "no service \"TallyScribe COM3\" is installed"},
      {"other failure",
       {"--install-service", "COM3"},
       EServiceResult::kFailed,
       "installing service \"TallyScribe COM3\" failed: the disk is on fire"},
  };
  for (const auto& c : cases) {
    CFakeServiceManager manager;
    manager.m_eResult = c.eResult;
    manager.m_strWhy = "the disk is on fire";
    const CCommandRun run = RunCommand(Parse(c.args), manager);
    EXPECT_EQ(run.nExit, 1) << c.pszCase;
    EXPECT_NE(run.strErr.find(c.pszSaid), std::string::npos) << c.pszCase << ": " << run.strErr;
    EXPECT_TRUE(run.strOut.empty()) << c.pszCase;
  }
}

TEST(ServiceCommands, UninstallRemovesTheServiceOfThatPort) {
  CFakeServiceManager manager;
  const CCommandRun run = RunCommand(Parse({"--uninstall-service", "com3"}), manager);
  EXPECT_EQ(run.nExit, 0) << run.strErr;
  EXPECT_EQ(manager.m_uninstalled, std::vector<std::string>{"TallyScribe COM3"});
}

// What the uninstaller runs: every service goes, and one that stays is named with the command
// that removes it, and fails the run (so that the program it runs is not taken away).
TEST(ServiceCommands, UninstallAllRemovesEveryServiceAndNamesTheOnesThatStay) {
  // In the row where one stays, COM3 fails first and COM4 is still removed, so a failure changes
  // the exit code to 1 without stopping the loop. In the last row the listing itself is refused,
  // and no removal may be attempted.
  const struct {
    const char* pszCase;
    std::vector<std::string> listed;
    EServiceResult eListResult;
    std::string strStuck;
    int nExit;
    std::vector<std::string> said;  // on stdout
    std::string strFailure;         // on stderr
  } cases[] = {
      {"none", {}, EServiceResult::kDone, "", 0, {"no TallyScribe service is installed"}, ""},
      {"two",
       {"TallyScribe COM3", "TallyScribe CNCA0"},
       EServiceResult::kDone,
       "",
       0,
       {"service \"TallyScribe COM3\" removed", "service \"TallyScribe CNCA0\" removed"},
       ""},
      {"one stays",
       {"TallyScribe COM3", "TallyScribe COM4"},
       EServiceResult::kDone,
       "TallyScribe COM3",
       1,
       {"service \"TallyScribe COM4\" removed"},
       "service \"TallyScribe COM3\" is still installed (the disk is on fire); remove it with: "
       "tallyscribe --uninstall-service COM3"},
      {"no rights to list", {}, EServiceResult::kNeedsAdmin, "", 1, {}, "needs an administrator"},
  };
  for (const auto& c : cases) {
    CFakeServiceManager manager;
    manager.m_listed = c.listed;
    manager.m_eListResult = c.eListResult;
    manager.m_strStuck = c.strStuck;
    manager.m_strWhy = "the disk is on fire";
    const CCommandRun run = RunCommand(Parse({"--uninstall-all-services"}), manager);
    EXPECT_EQ(run.nExit, c.nExit) << c.pszCase << ": " << run.strErr;
    EXPECT_EQ(manager.m_uninstalled, c.listed) << c.pszCase;  // every one is tried
    // The appended line feed requires the message to end its line, so extra text after it would
    // not match.
    for (const std::string& strSaid : c.said)
      EXPECT_NE(run.strOut.find(strSaid + "\n"), std::string::npos)
          << c.pszCase << ": " << run.strOut;
    if (c.strFailure.empty())
      EXPECT_TRUE(run.strErr.empty()) << c.pszCase << ": " << run.strErr;
    else
      EXPECT_NE(run.strErr.find(c.strFailure), std::string::npos)
          << c.pszCase << ": " << run.strErr;
  }
}

TEST(ServiceCommands, TheServiceOptionsTakeOnlyTheLoggersFolderNamingAndMetrics) {
  const struct {
    const char* pszCase;
    std::vector<const char*> args;
    bool bValid;
  } cases[] = {
      {"install with everything",
       {"--install-service", "COM3", "--folder", "C:\\x", "--no-cc", "--metrics", "C:\\m"},
       true},
      {"service run", {"--service", "COM3", "--folder", "C:\\x", "--cc"}, true},
      {"install and headless", {"--install-service", "COM3", "--headless"}, false},
      {"install and port", {"--install-service", "COM3", "--port", "COM4"}, false},
      {"install and uninstall",
       {"--install-service", "COM3", "--uninstall-service", "COM3"},
       false},
      {"uninstall with a folder", {"--uninstall-service", "COM3", "--folder", "C:\\x"}, false},
      {"uninstall all", {"--uninstall-all-services"}, true},
      {"uninstall all and one", {"--uninstall-all-services", "--uninstall-service", "COM3"}, false},
      {"uninstall all with a folder", {"--uninstall-all-services", "--folder", "C:\\x"}, false},
      {"service and simulate", {"--service", "COM3", "--simulate"}, false},
      {"install without a port", {"--install-service"}, false},
      {"install with forwarding", {"--install-service", "COM3", "--mqtt", "mqtt://b"}, false},
      {"verify with forwarding", {"--verify", "a.CSV", "--mqtt", "mqtt://b"}, false},
      {"headless with forwarding",
       {"--headless", "--mqtt", "mqtts://b", "--mqtt-topic", "t", "--mqtt-ca", "ca.pem",
        "--mqtt-credentials", "c"},
       true},
      {"forwarding to no broker", {"--headless", "--mqtt", ""}, false},
  };
  // Builds the argument list itself instead of calling Parse, whose expectation of success would
  // fail on the rows to be refused.
  for (const auto& c : cases) {
    std::vector<const char*> args = c.args;
    args.insert(args.begin(), "tallyscribe");
    CRunOptions options;
    std::string strError;
    EXPECT_EQ(ParseRunOptions(static_cast<int>(args.size()), args.data(), options, strError),
              c.bValid)
        << c.pszCase << ": " << strError;
  }
  // The service manager's run is the headless logger on its port.
  const CRunOptions options = Parse({"--service", "COM3"});
  EXPECT_TRUE(options.bHeadless);
  EXPECT_EQ(options.strPort, "COM3");
}

}  // namespace
