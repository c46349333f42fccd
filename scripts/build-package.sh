#!/usr/bin/env bash
# Builds the Debian packages ledboard and ledboard-tools and nothing else:
# installs only the packages the build needs (no browser, no test
# frameworks), builds the programs and manual pages with Debian's hardening
# flags (dpkg-buildflags, hardening=+all) and without tests and benchmarks,
# and prints the path of each .deb.
#
#   scripts/build-package.sh [--arch ARCH] [--build-dir DIR] [--no-deps] [-- CMAKE-ARGS...]
#
# --arch ARCH    Debian architecture to build for (default: this machine's).
#                Another one is cross-built with Debian's cross compiler and
#                the toolchain file cmake/toolchains/<GNU type>.cmake (arm64:
#                aarch64-linux-gnu.cmake); its packages come from
#                scripts/deps-cross.sh.
# --build-dir    build folder (default: build-package in the source tree)
# --no-deps      do not install missing build packages
# CMAKE-ARGS     more settings for the configure step, after this script's own
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$source_dir/build-package
arch=
install_deps=1

usage() {
    echo "usage: $0 [--arch ARCH] [--build-dir DIR] [--no-deps] [-- CMAKE-ARGS...]" >&2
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
    --)
        shift
        break
        ;;
    *) usage ;;
    esac
done

native_arch=$(dpkg --print-architecture)
arch=${arch:-$native_arch}
extra_cmake_args=("$@")
cmake_args=()
cross=0
if [ "$arch" != "$native_arch" ]; then
    cross=1
    gnu_type=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null) || {
        echo "build-package: dpkg knows no architecture $arch" >&2
        exit 2
    }
    toolchain=$source_dir/cmake/toolchains/$gnu_type.cmake
    if [ ! -f "$toolchain" ]; then
        echo "build-package: building for $arch on $native_arch needs the CMake toolchain file" \
            "$toolchain, which this source tree does not have" >&2
        exit 2
    fi
    # The packaging takes the architecture from the toolchain's target.
    cmake_args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
fi

# What building the packages needs: compiler and build tools, Qt and
# libsystemd headers, scdoc for the manual pages, dpkg-dev for the flags and
# dpkg-shlibdeps, file for CPack's stripping.
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev libsystemd-dev
          scdoc dpkg-dev file)
if [ "$install_deps" = 1 ] && [ "$cross" = 1 ]; then
    "$source_dir/scripts/deps-cross.sh" "$arch"
elif [ "$install_deps" = 1 ]; then
    "$source_dir/scripts/install-missing.sh" --no-recommends "${packages[@]}"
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
    "${cmake_args[@]}" "${extra_cmake_args[@]}"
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
for deb in "${debs[@]}"; do
    deb_arch=$(dpkg-deb -f "$deb" Architecture)
    [ "$deb_arch" = "$arch" ] || {
        echo "build-package: $(basename "$deb") is for $deb_arch, not $arch" >&2
        exit 1
    }
done
printf '%s\n' "${debs[@]}"
