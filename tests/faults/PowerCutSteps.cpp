/*
 * Splits a power cut in two: the first function leaves strCopy as the only trace of the cut, the
 * second mounts that copy and runs the logger on it once. A test must let the first succeed before
 * it calls the second.
 */
#include "tests/faults/PowerCutSteps.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

bool CutPowerUnder(CLoopDisk& disk, CChildProcess& logger, const std::string& strImage,
                   const std::string& strCopy, std::string& strUnavailable) {
  std::string strWhy;
  if (!disk.CutPower(strWhy)) {
    strUnavailable = strWhy;
    return false;
  }
  // Taken before the kill and the unmount, so that neither can touch the image first. copy_file
  // throws when strCopy exists, so each cut needs a new path.
  std::filesystem::copy_file(strImage, strCopy);
  // It writes to a file system that is gone; nothing it does from here reaches the disk.
  logger.Signal(SIGKILL);
  EXPECT_TRUE(logger.WaitExit().has_value());
  EXPECT_TRUE(disk.Unmount(strWhy)) << strWhy;
  return true;
}

bool MountAndMend(CLoopDisk& disk, const std::string& strCopy, const std::string& strMountPoint,
                  const std::string& strNoDevice, const std::map<std::string, std::string>& env,
                  std::string& strSaid) {
  std::string strWhy;
  if (!disk.Mount(strCopy, strMountPoint, strWhy)) {
    ADD_FAILURE() << strWhy;
    return false;
  }
  CChildProcess mender;
  const std::string strOut = disk.MountPoint() + "/out";
  if (!mender.Start(TALLYSCRIBE_EXE, {"--headless", "--port", strNoDevice, "--folder", strOut},
                    env) ||
      !mender.WaitForStderr("tallyscribe: logging to")) {
    ADD_FAILURE() << "the logger did not start on the disk after the cut: " << mender.Stderr();
    return false;
  }
  mender.Signal(SIGTERM);
  EXPECT_EQ(mender.WaitExit(), 0) << mender.Stderr();
  // Read after the exit, so that what the stop printed is included.
  strSaid = mender.Stderr();
  return true;
}
