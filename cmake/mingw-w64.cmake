# Cross-compiles the Windows build with Debian's mingw-w64 (POSIX threads, so
# that std::thread and std::mutex exist) and runs its programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(prefijo_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${prefijo_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${prefijo_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${prefijo_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${prefijo_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# JUCE's CMake support is the host's: its modules are sources, and its helper
# juceaide is a prebuilt host program (imported, never built here), which
# runs natively while the targets are compiled for Windows.
set(JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's CMake package")

# One self-contained executable: no mingw runtime DLLs beside it under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# CTest (and test discovery) start the Windows programs through Wine.
find_program(VELMORAND_WINE NAMES wine wine64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORAND_WINE})
