# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread model, which
# std::thread and std::mutex need). Qt, the programs and lame_enc.dll share one C++ runtime and
# one winpthreads: the mingw runtime's DLLs (libstdc++-6, libgcc_s_seh-1, libwinpthread-1)
# ship beside the programs (scripts/build-windows.sh copies them). A copy of winpthreads linked
# into each module would give each its own threads' state.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

# SNIPWELL_WINDOWS_PREFIX: where scripts/build-windows.sh installs the C libraries it builds.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw} $ENV{SNIPWELL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

