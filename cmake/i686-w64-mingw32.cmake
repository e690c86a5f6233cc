# Cross-build for 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686-posix:
# its POSIX thread model gives std::thread).
set(CMAKE_SYSTEM_NAME Windows)
# i686 switches on SSE2 maths, so results equal the 64-bit build's.
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

# MORVANE_WINDOWS_LIBRARIES: the prefix of the libraries cross-built by
# scripts/build-windows-libraries, searched besides mingw-w64's own.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MORVANE_WINDOWS_LIBRARIES)
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX} ${MORVANE_WINDOWS_LIBRARIES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
