# Windows from Linux: a 32-bit program (i686), which every Windows from XP SP3 to 11 runs, 32-bit
# and 64-bit alike. Debian's mingw-w64 cross compiler in its win32 thread model
# (g++-mingw-w64-i686-win32): the posix one links winpthreads in, which imports GetTickCount64,
# a call XP does not have. The programs it makes run under Wine (32-bit: wine32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
