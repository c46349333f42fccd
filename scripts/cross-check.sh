#!/usr/bin/env bash
# The arm64 build, checked on this machine: installs the cross packages,
# cross-builds through the package route (hardened, at -O3 with warnings as
# errors, tests included; no benchmarks, no fuzzing), checks the Debian
# packages (control fields, programs for the target, lintian), runs the tests
# that need no other
# program under the user-mode emulator and the end-to-end smoke test there.
# Prints what each step took.
#
#   scripts/cross-check.sh [--arch ARCH] [--build-dir DIR] [--no-deps] [--reference-render PROGRAM]
#
# --arch              Debian architecture (default arm64)
# --build-dir         build folder (default build-ARCH in the source tree)
# --no-deps           do not install missing packages
# --reference-render  a native ledboard-render the emulated one must agree with
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
arch=arm64
build=
deps=1
reference=()

usage() {
    echo "usage: $0 [--arch ARCH] [--build-dir DIR] [--no-deps] [--reference-render PROGRAM]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case "$1" in
    --arch | --build-dir | --reference-render)
        [ $# -ge 2 ] || usage
        case "$1" in
        --arch) arch=$2 ;;
        --build-dir) build=$2 ;;
        --reference-render) reference=(--reference-render "$2") ;;
        esac
        shift 2
        ;;
    --no-deps)
        deps=0
        shift
        ;;
    *) usage ;;
    esac
done
build=${build:-$source_dir/build-$arch}
mkdir -p "$build"
build=$(cd "$build" && pwd)

timings=()
step_start=$SECONDS
step_done() { # name
    timings+=("$1 $((SECONDS - step_start)) s")
    echo "-- $1: $((SECONDS - step_start)) s"
    step_start=$SECONDS
}
fail() {
    echo "cross-check: FAIL: $*" >&2
    exit 1
}

if [ "$deps" = 1 ]; then
    "$source_dir/scripts/deps-cross.sh" --tests "$arch"
fi
step_done "packages"

# --- Cross build: the package route's hardened flags, optimised as the
# Release build type is (-O3), strict, with the tests.
"$source_dir/scripts/build-package.sh" --arch "$arch" --build-dir "$build" --no-deps -- \
    -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG" -DLEDBOARD_WERROR=ON -DLEDBOARD_TESTS=ON \
    -DLEDBOARD_BENCH=OFF >"$build/cross-build.log" 2>&1 || {
    tail -n 60 "$build/cross-build.log" >&2
    fail "the cross build or its packaging failed (whole log: $build/cross-build.log)"
}
step_done "cross build and packages"

# --- The packages: architecture, dependencies, programs for the target.
emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -x "$emulator" ] || fail "the build names no emulator (CMAKE_CROSSCOMPILING_EMULATOR)"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
revision=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$build/ledboard_${version}-${revision}_$arch.deb
tools_deb=$build/ledboard-tools_${version}-${revision}_$arch.deb
for package in "$deb" "$tools_deb"; do
    [ -f "$package" ] || fail "no $(basename "$package") in $build"
    info=$(dpkg-deb -I "$package")
    grep -qx " Architecture: $arch" <<<"$info" || fail "$(basename "$package") is not for $arch:
$info"
    grep -q '^ Depends: .' <<<"$info" || fail "$(basename "$package") has no dependencies"
done
depends=$(dpkg-deb -f "$deb" Depends)
depended_on=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
# dpkg-shlibdeps found the target's libraries through multiarch.
for library in libc6 libstdc++6 libqt6core6 libqt6network6 libqt6serialport6 libsystemd0 adduser; do
    grep -qxF "$library" <<<"$depended_on" || fail "ledboard does not depend on $library: $depends"
done
grep -q "ledboard (= ${version}-${revision})" <<<"$(dpkg-deb -f "$tools_deb" Depends)" ||
    fail "ledboard-tools does not depend on its own ledboard"
unpacked=$build/cross-check-unpacked
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -x "$tools_deb" "$unpacked"
case "$arch" in
arm64) elf_machine=AArch64 ;;
armhf | armel) elf_machine=ARM ;;
amd64) elf_machine=X86-64 ;;
*) elf_machine= ;;
esac
for program in ledboard ledboard-send ledboard-emu ledboard-render bdf2fnt; do
    header=$(readelf -h "$unpacked/usr/bin/$program") || fail "$program is no ELF program"
    if [ -n "$elf_machine" ]; then
        grep -Eq "Machine:[[:space:]]+.*$elf_machine" <<<"$header" || fail "$program is not an $elf_machine program"
    fi
done
# The packaged program itself runs (under the emulator).
"$emulator" "$unpacked/usr/bin/ledboard" --version | grep -qx "ledboard $version" ||
    fail "the packaged ledboard does not report version $version under $emulator"
# lintian reads foreign packages as well: nothing above an information, and
# none of its hardening tags.
if ! lintian --display-info --fail-on error,warning "$deb" "$tools_deb" >"$build/lintian.out" 2>&1 ||
    grep -Eq '^[EW]: |hardening-' "$build/lintian.out"; then
    fail "lintian: $(cat "$build/lintian.out")"
fi
echo "ok: $(basename "$deb") and $(basename "$tools_deb"): Architecture $arch, ${elf_machine:-$arch} programs, Depends: $depends"
step_done "package checks"

# --- The tests that start no other program, each under the emulator.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300 \
    -LE 'needs-process|needs-native' || fail "tests under $emulator"
step_done "tests under $(basename "$emulator")"

# --- End to end, started from the shell.
"$source_dir/scripts/smoke-board.sh" --emulator "$emulator" "${reference[@]}" "$build/bin" ||
    fail "smoke test under $emulator"
step_done "smoke test"

echo "cross-check ($arch) passed; time taken:"
printf '  %s\n' "${timings[@]}"
