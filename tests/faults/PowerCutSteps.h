#pragma once

#include <map>
#include <string>

#include "tests/faults/CLoopDisk.h"
#include "tests/support/CChildProcess.h"

// The steps every power-cut test takes around its moment of the fault.

// The power goes now: disk's file system stops, the image (strImage) is copied to strCopy as
// the disk holds it when the power comes back, and the logger, which writes to a file system
// that is gone, is killed; the dead disk is let go. false with strUnavailable when no cut can
// be made here; a failure of the steps after the cut is reported to the test.
bool CutPowerUnder(CLoopDisk& disk, CChildProcess& logger, const std::string& strImage,
                   const std::string& strCopy, std::string& strUnavailable);

// The power back: strCopy is mounted at strMountPoint, and a logger with no device (strNoDevice
// names none) runs once on its folder strMountPoint + "/out", in env, so that it mends what the
// cut tore in today's file and adds nothing; strSaid receives what it said. false with a failure
// reported to the test.
bool MountAndMend(CLoopDisk& disk, const std::string& strCopy, const std::string& strMountPoint,
                  const std::string& strNoDevice, const std::map<std::string, std::string>& env,
                  std::string& strSaid);
