#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Files written whole or not at all, and the folder sync that makes their names last: the one
// way the POSIX build writes the settings, the keys, the signatures and the metrics. Any
// thread.

// Puts the names made, renamed or removed in strFolder on the disk: until then a power cut can
// take back a rename or a new link there, whatever was synced of the file itself. A file
// system that keeps no folder to sync (fsync says EINVAL) counts as done. false, with strWhy
// naming the folder ("cannot store in /data/out/: sync failed: Input/output error"), when the
// folder cannot be opened or synced.
[[nodiscard]] bool SyncFolder(const std::string& strFolder, std::string& strWhy);

// Why a whole-file write failed, in two forms for two kinds of caller.
struct CWriteFailure {
  // The system's words alone ("No space left on device"), for a caller that names the file
  // itself; a failed folder sync gives its whole sentence, which names the folder.
  std::string strReason;
  // Naming what failed: "cannot write /data/m.prom.tmp: No space left on device".
  std::string strWhy;
};

// How the new file is named until it takes its place.
enum class ENewName {
  kGiven,   // the name as given; a file left there by a crash is written over
  kUnique,  // the name as given plus six characters that make it one nobody else uses
};

// Writes strContent to a new file named from strNew, of mode nMode exactly (whatever the
// umask), on the disk with bSync. strNew is then the file's name. Anything but a regular file
// at a given name (a FIFO, a link) is refused and left there. false with failure; the file
// is then gone.
[[nodiscard]] bool WriteNewFile(std::string& strNew, ENewName eName, std::string_view strContent,
                                mode_t nMode, bool bSync, CWriteFailure& failure);

// Puts a file with the bytes of strContent and mode nMode in strPath's place as a whole: written
// to a new file beside it ("<strPath>.tmp", or with kUnique "<strPath>.XXXXXX") that is then
// renamed over it, so that a reader finds the old contents or the new ones, never a part. With
// bDurable the new file is synced before the rename and its folder after it: a power cut then
// leaves the old contents or the new ones. false with failure: the new file is then removed
// and strPath is as it was, except after a failed folder sync, when the new contents are in
// place but may not survive a power cut.
[[nodiscard]] bool ReplaceWithNewFile(const std::string& strPath, ENewName eName,
                                      std::string_view strContent, mode_t nMode, bool bDurable,
                                      CWriteFailure& failure);
