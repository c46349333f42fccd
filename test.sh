#!/usr/bin/env bash
# Everything CI checks: packages, a strict build (warnings are errors) and its
# tests, the Debian packages, the arm64 build checked under emulation, the same
# tests under AddressSanitizer and UBSan, then every fuzz target for a bounded
# time.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDBOARD_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

echo "== Debian packages: the package-only route (hardened, no tests), then lintian and the checks"
scripts/build-package.sh --build-dir build-package
scripts/check-package.sh build-package

echo "== arm64: cross build and packages, their checks, tests and a smoke run under the emulator"
scripts/cross-check.sh --reference-render build/bin/ledboard-render

echo "== sanitizer build and test"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLEDBOARD_SANITIZE=ON -DLEDBOARD_BENCH=OFF \
    -DLEDBOARD_WERROR=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600

echo "== fuzz"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEDBOARD_FUZZ=ON \
    -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$jobs"
# 20 s per target keeps the whole run under an hour with the arm64 stage;
# FUZZ_SECONDS=N fuzzes longer.
seconds=${FUZZ_SECONDS:-20}
for target in build-fuzz/bin/fuzz_*; do
    name=$(basename "$target")
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=fuzz/corpus/${name#fuzz_}
    echo "-- $name for ${seconds}s"
    if [ -d "$seeds" ]; then
        "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "$seeds" 2>&1 | tail -n 12
    else
        "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" 2>&1 | tail -n 12
    fi
done
echo "All checks passed."
