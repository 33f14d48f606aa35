# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the POSIX
# threading variant, g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build/w-release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Everything is linked statically (libgcc, libstdc++, winpthread), so the
# DLL and the programs need no DLL beyond the system's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MEDIAINSPECT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MEDIAINSPECT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MEDIAINSPECT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MEDIAINSPECT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MEDIAINSPECT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Header-only packages of the build machine (CLI11, nlohmann_json) are found
# by their CMake files; cmake/host_header_packages.cmake then points them at
# a directory that holds nothing but their own headers.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# -static takes winpthread from its archive as well.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs the tests on the build machine.
find_program(MEDIAINSPECT_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT MEDIAINSPECT_WINE64)
  find_program(MEDIAINSPECT_WINE64 NAMES wine64 wine)
endif()
if(MEDIAINSPECT_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MEDIAINSPECT_WINE64})
endif()
