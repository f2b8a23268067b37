# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64.cmake -DVELMOR_MINGW_PREFIX=<libpng/libjpeg prefix> ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_velmor_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_velmor_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_velmor_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_velmor_triplet}-windres)

# The MinGW libraries built from Debian's sources (tools/windows/mingw-libs.sh) sit beside
# Debian's own MinGW tree; try_compile projects get the same setting.
set(VELMOR_MINGW_PREFIX "" CACHE PATH "Prefix of the MinGW builds of libpng and libjpeg")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMOR_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_velmor_triplet} ${VELMOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without this pkg-config answers with the Linux libraries and their include folders.
set(ENV{PKG_CONFIG_LIBDIR} "${VELMOR_MINGW_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Programs and plug-ins carry their runtime (libstdc++, libgcc, winpthreads) inside, so the
# bundle needs nothing but Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# Release builds ship without symbols (a third of the size).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")

# Programs built for the target (tests, JUCE's helpers) run under Wine.
find_program(VELMOR_WINE wine)
if(VELMOR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMOR_WINE})
endif()
