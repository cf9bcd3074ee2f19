# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads: std::thread needs them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
# The prefix of cross-built libraries (KAVELRPT_WIN_PREFIX in the environment, so that CMake's
# test projects see it too) comes first, then Debian's own MinGW folder (zlib).
set(CMAKE_FIND_ROOT_PATH $ENV{KAVELRPT_WIN_PREFIX} /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
