#!/usr/bin/env bash
# Installs what building for another Debian architecture on this machine
# needs, only when some of it is missing: the foreign architecture in dpkg,
# the cross compiler, the target's Qt, libsystemd and pkg-config, and the
# user-mode emulator that runs the target's programs here.
#
#   scripts/deps-cross.sh [--tests] ARCH
#
# --tests  also the target's GoogleTest and GoogleMock (the tests under
#          emulation); the packages alone do not need them.
set -euo pipefail

usage() {
    echo "usage: $0 [--tests] ARCH" >&2
    exit 2
}
tests=0
arch=
while [ $# -gt 0 ]; do
    case "$1" in
    --tests)
        tests=1
        shift
        ;;
    -*) usage ;;
    *)
        [ -z "$arch" ] || usage
        arch=$1
        shift
        ;;
    esac
done
[ -n "$arch" ] || usage

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# Host tools (the manual pages and the packaging run here) and the target's
# libraries, named with :ARCH so that apt takes the foreign ones.
packages=(cmake ninja-build pkg-config scdoc dpkg-dev file "crossbuild-essential-$arch" qemu-user-static
          "qt6-base-dev:$arch" "qt6-serialport-dev:$arch" "libsystemd-dev:$arch" "pkgconf:$arch")
if [ "$tests" = 1 ]; then
    packages+=("libgtest-dev:$arch" "libgmock-dev:$arch")
fi

if ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
    [ "$arch" != "$(dpkg --print-architecture)" ]; then
    echo "Adding the dpkg architecture $arch"
    "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
fi
# Its packages are missing then, so the lists are read anew before the install.
"$(dirname "$0")/install-missing.sh" --no-recommends "${packages[@]}"
