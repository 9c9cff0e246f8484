#pragma once

// The words a user reads for the system errors the program tells apart, the same on every
// platform. platform/posix/PosixError.h and platform/win32/Win32Error.h map the system's codes
// to them; any other code is told in the system's own words.

// A file or folder of the store or of the settings.
inline constexpr char kFolderMissingText[] = "the folder does not exist";
inline constexpr char kNotFolderText[] = "it is not a folder";
inline constexpr char kIsFolderText[] = "it is a folder";
inline constexpr char kNotRegularFileText[] = "it is not a regular file";
// What stands where a regular file should be, when it can be told.
inline constexpr char kIsFifoText[] = "it is a FIFO, not a regular file";
inline constexpr char kIsDeviceText[] = "it is a device, not a regular file";
inline constexpr char kIsSocketText[] = "it is a socket, not a regular file";
inline constexpr char kIsLinkText[] = "it is a symbolic link, not a regular file";
inline constexpr char kFileInUseText[] = "it is in use by another program";

// A serial port.
inline constexpr char kNoSuchDeviceText[] = "no such device";
inline constexpr char kPermissionDeniedText[] = "permission denied";
inline constexpr char kPortInUseText[] = "in use by another program";
inline constexpr char kNotSerialDeviceText[] = "not a serial device";
