# Cross-compiles the Windows build with Debian's mingw-w64 (posix-threads compilers, for
# std::thread) and runs its programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TS_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe with no DLLs beside it, so Wine needs no search path for the runtime.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests and test discovery run through Wine, in a prefix that belongs to the build folder.
set(TS_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
# Their output goes through files (TS_WINE_OUTPUT_VIA_FILE, see wine-run.sh), so that no
# process Wine starts for them holds ctest's pipe open.
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${TS_WINEPREFIX} TS_WINE_OUTPUT_VIA_FILE=1
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)

# Release builds ship stripped; the MSI always takes a stripped copy (app/CMakeLists.txt).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")
