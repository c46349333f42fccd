#!/usr/bin/env bash
# Builds the Debian packages ledboard and ledboard-tools and nothing else:
# installs only the packages the build needs (no browser, no test
# frameworks), builds the programs and manual pages with Debian's hardening
# flags (dpkg-buildflags, hardening=+all) and without tests and benchmarks,
# and prints the path of each .deb.
#
#   scripts/build-package.sh [--arch ARCH] [--build-dir DIR] [--no-deps]
#
# --arch ARCH    Debian architecture to build for (default: this machine's).
#                Another one needs cmake/toolchain-ARCH.cmake.
# --build-dir    build folder (default: build-package in the source tree)
# --no-deps      do not install missing build packages
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$source_dir/build-package
arch=
install_deps=1

usage() {
    echo "usage: $0 [--arch ARCH] [--build-dir DIR] [--no-deps]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --arch)
        [ $# -ge 2 ] || usage
        arch=$2
        shift 2
        ;;
    --build-dir)
        [ $# -ge 2 ] || usage
        build=$(mkdir -p "$2" && cd "$2" && pwd)
        shift 2
        ;;
    --no-deps)
        install_deps=0
        shift
        ;;
    *) usage ;;
    esac
done

native_arch=$(dpkg --print-architecture)
arch=${arch:-$native_arch}
cmake_args=()
if [ "$arch" != "$native_arch" ]; then
    toolchain=$source_dir/cmake/toolchain-$arch.cmake
    if [ ! -f "$toolchain" ]; then
        echo "build-package: building for $arch on $native_arch needs the CMake toolchain file" \
            "$toolchain, which this source tree does not have" >&2
        exit 2
    fi
    cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE="$arch")
fi

# What building the packages needs: compiler and build tools, Qt and
# libsystemd headers, scdoc for the manual pages, dpkg-dev for the flags and
# dpkg-shlibdeps, file for CPack's stripping.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev libsystemd-dev
          scdoc dpkg-dev file)
if [ "$install_deps" = 1 ]; then
    missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing missing packages: ${missing[*]}"
        sudo_cmd=()
        [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
        "${sudo_cmd[@]}" apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
            "${missing[@]}"
    fi
fi

# Debian's hardening: fortify, stack protector, full RELRO, bind now, PIE.
# CMake reads no CPPFLAGS, so they go with the compiler flags. The
# optimisation comes from these flags; the Release type only adds NDEBUG, as
# the developer build has it.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export DEB_HOST_ARCH=$arch
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
# The manual pages carry the date of the newest changelog entry.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$source_dir/packaging/debian/changelog" -STimestamp)
    export SOURCE_DATE_EPOCH
fi
if command -v ccache >/dev/null; then
    cmake_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$source_dir" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
    -DLEDBOARD_TESTS=OFF -DLEDBOARD_BENCH=OFF -DLEDBOARD_MAN=ON \
    "${cmake_args[@]}"
cmake --build "$build" -j "$(nproc)"

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB) >"$build/cpack.log" 2>&1 || {
    cat "$build/cpack.log" >&2
    echo "build-package: cpack failed" >&2
    exit 1
}
debs=("$build"/*.deb)
[ -e "${debs[0]}" ] || {
    echo "build-package: cpack made no .deb" >&2
    exit 1
}
printf '%s\n' "${debs[@]}"
