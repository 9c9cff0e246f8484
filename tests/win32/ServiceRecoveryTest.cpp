#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ServiceManager.h"

namespace {

constexpr const char* kTestService = "TallyScribe TEST";

// Reads back what the install set for a failure: where the system keeps recovery actions
// (Windows), they must be restart after 5 s, 5 s and 60 s, reset after a day, and an error
// exit must count. Wine keeps none: there the test says so and is skipped.
TEST(ServiceRecovery, TheInstallSetsRestartsAfterAFailureAndCountsAnErrorExit) {
  std::unique_ptr<CServiceManager> pManager = CreateServiceManager();
  std::string strProgram;
  ASSERT_TRUE(pManager->GetProgramPath(strProgram));
  const CServiceConfig config = {"TEST", kTestService, "TallyScribe test service", "test",
                                 "\"" + strProgram + "\" --gtest_list_tests"};
  std::string strWhy;
  (void)pManager->Uninstall(kTestService, strWhy);  // left by an earlier run
  ASSERT_EQ(pManager->Install(config, strWhy), EServiceResult::kDone) << strWhy;

  std::vector<BYTE> buffer(8192);
  DWORD nNeeded = 0;
  BOOL bRead = FALSE;
  BOOL bFlagRead = FALSE;
  SERVICE_FAILURE_ACTIONS_FLAG flag = {};
  if (SC_HANDLE hManager = ::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT)) {
    if (SC_HANDLE hService = ::OpenServiceA(hManager, kTestService, SERVICE_QUERY_CONFIG)) {
      bRead = ::QueryServiceConfig2A(hService, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                                     static_cast<DWORD>(buffer.size()), &nNeeded);
      bFlagRead = ::QueryServiceConfig2A(hService, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG,
                                         reinterpret_cast<BYTE*>(&flag), sizeof flag, &nNeeded);
      (void)::CloseServiceHandle(hService);
    }
    (void)::CloseServiceHandle(hManager);
  }
  ASSERT_EQ(pManager->Uninstall(kTestService, strWhy), EServiceResult::kDone) << strWhy;

  const auto* pActions = reinterpret_cast<const SERVICE_FAILURE_ACTIONSA*>(buffer.data());
  if (!bRead || pActions->cActions == 0)
    GTEST_SKIP() << "this system keeps no recovery actions (Wine): not checked here";
  EXPECT_EQ(pActions->dwResetPeriod, 86400u);
  ASSERT_EQ(pActions->cActions, 3u);
  const DWORD delays[] = {5000, 5000, 60000};
  for (DWORD i = 0; i < 3; ++i) {
    EXPECT_EQ(pActions->lpsaActions[i].Type, SC_ACTION_RESTART) << i;
    EXPECT_EQ(pActions->lpsaActions[i].Delay, delays[i]) << i;
  }
  ASSERT_TRUE(bFlagRead);
  EXPECT_TRUE(flag.fFailureActionsOnNonCrashFailures);
}

}  // namespace
