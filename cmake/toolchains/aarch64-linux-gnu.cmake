# Cross build for 64-bit ARM (Debian arm64) on a Debian machine of another
# architecture, with Debian's own cross compiler and the arm64 libraries
# installed beside the host's (multiarch: scripts/deps-cross.sh arm64).
#
#   cmake -S . -B build-arm64 -G Ninja \
#       -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The target's libraries live in the multiarch folders of the host's own
# tree (/usr/lib/aarch64-linux-gnu), so / is a root as well as the cross
# toolchain's folder; programs (moc, scdoc, pkg-config) are the host's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's wrapper points pkg-config at the arm64 .pc files.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the target")

# Qt's code generators (moc, rcc, uic) run here: the host's Qt of the same
# version provides them.
find_program(LEDBOARD_HOST_DPKG_ARCHITECTURE dpkg-architecture)
if(LEDBOARD_HOST_DPKG_ARCHITECTURE)
    execute_process(COMMAND ${LEDBOARD_HOST_DPKG_ARCHITECTURE} -qDEB_BUILD_MULTIARCH
                    OUTPUT_VARIABLE host_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT host_multiarch)
    set(host_multiarch x86_64-linux-gnu)
endif()
set(QT_HOST_PATH /usr CACHE PATH "Prefix of the host's Qt")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${host_multiarch}/cmake CACHE PATH "CMake files of the host's Qt")

# Tests and test discovery run the arm64 programs in the user-mode emulator.
# No -L: the programs' loader and libraries are the multiarch ones under /,
# and the cross toolchain's loader mixed with them hangs the first thread.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static CACHE FILEPATH "Runs target programs here")
