#pragma once

#include <string>
#include <vector>

// A small ext4 file system in an image file, mounted through a loop device at a folder of
// its own, for tests that cut the power under the logger. Needs root, a loop device and
// mkfs.ext4. The destructor unmounts it (lazily when something still holds it) and detaches
// the loop device, however the test ended.
class CLoopDisk {
 public:
  CLoopDisk() = default;
  ~CLoopDisk();
  CLoopDisk(const CLoopDisk&) = delete;
  CLoopDisk& operator=(const CLoopDisk&) = delete;

  // Makes a fresh, empty file system of nMegabytes in strImage (created or overwritten).
  static bool Make(const std::string& strImage, unsigned nMegabytes, std::string& strWhy);

  // Attaches strImage to a free loop device and mounts it at strMountPoint (made when
  // missing). A journal left by a cut is replayed by the mount.
  bool Mount(const std::string& strImage, const std::string& strMountPoint, std::string& strWhy);
  // What a power cut leaves: the file system stops at once, without writing its journal or
  // anything still in memory. Every later operation on it fails.
  bool CutPower(std::string& strWhy);
  // Unmounts and detaches the loop device; nothing to do when not mounted.
  bool Unmount(std::string& strWhy);

  bool IsMounted() const { return !m_strMountPoint.empty(); }
  const std::string& MountPoint() const { return m_strMountPoint; }

 private:
  std::string m_strLoopDevice;  // attached while not empty
  std::string m_strMountPoint;  // mounted while not empty
};

// Runs a system tool (looked up in PATH, /usr/sbin and /sbin) and waits for it. false, with
// the tool's output in strWhy, when it cannot be found, fails or does not end in time.
bool RunTool(const std::string& strTool, const std::vector<std::string>& args, std::string& strOut,
             std::string& strWhy);

// Commits the file system that holds strPath, its journal included: what exists now survives
// a cut.
bool SyncFileSystem(const std::string& strPath);
