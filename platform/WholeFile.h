#pragma once

#include <string>
#include <string_view>

// Small files written whole or not at all: the seal's keys and signatures, the metrics.
//
// Creates strPath with the bytes of strContent, durably (the file and its folder synced),
// unless a file of that name exists: then bExisted is true and nothing is written. With
// bOwnerOnly the file can be read by its owner alone from its first byte on (mode 0600; on
// Windows a protected ACL that grants the owner alone). false, with strWhy naming the file,
// when it cannot be made; also, naming the folder, when its folder cannot be synced: the file
// is then there, but a power cut could take it back.
[[nodiscard]] bool CreateKeyFile(const std::string& strPath, std::string_view strContent,
                                 bool bOwnerOnly, bool& bExisted, std::string& strWhy);

// Reads a whole key file of at most nMaxBytes. false, with strWhy naming the file, when it
// cannot be read or is larger; bMissing tells a file that is not there.
[[nodiscard]] bool ReadKeyFile(const std::string& strPath, std::size_t nMaxBytes,
                               std::string& strContent, bool& bMissing, std::string& strWhy);

// Makes a key file that others could read readable by its owner alone. strWas names what it
// was ("mode 0644") when it had to be changed, else it is empty. On Windows the protected ACL
// that CreateKeyFile gives is kept as it is. false, with strWhy naming the file, when it cannot
// be looked at or changed, or is not a regular file.
[[nodiscard]] bool KeepKeyFilePrivate(const std::string& strPath, std::string& strWas,
                                      std::string& strWhy);

// How far ReplaceWholeFile goes before it returns.
enum class EReplace {
  // The new contents are in place for readers; a crash may leave the old ones or none. For a
  // file rewritten every few seconds (the metrics), where a sync each time buys nothing.
  kInPlace,
  // Also on the disk (the file and its folder synced): a crash leaves the old contents or the
  // new ones, never a part of either and never an empty file.
  kDurable,
};

// Puts a file with the bytes of strContent in strPath's place as a whole: it is written to
// "<strPath>.tmp" in the same folder, which is then renamed over strPath, so a reader finds the
// old contents or the new ones, never a part. false, with strWhy naming the file, when that
// fails; the temporary file is then removed and strPath is left as it was. With kDurable, a
// folder that cannot be synced is a failure too, told naming the folder: the new contents are
// then in place, but a power cut could take them back.
[[nodiscard]] bool ReplaceWholeFile(const std::string& strPath, std::string_view strContent,
                                    EReplace eReplace, std::string& strWhy);
