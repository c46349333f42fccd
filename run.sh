#!/usr/bin/env bash
# Builds the program and runs it on the bundled default layout with a virtual
# LED board attached on a pseudo-terminal: the board window (the preview) and
# the virtual board's window side by side. Ctrl+C stops both.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
build=${LEDBOARD_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target ledboard ledboard-emu ledboard-send uartline

# A runtime folder of its own: the program keeps its settings and log beside
# its executable.
run="$build/run"
mkdir -p "$run"
build_abs=$(cd "$build" && pwd)
cp "$build/bin/ledboard" "$run/ledboard"

# The virtual board reads at 9600 baud behind a stable link, as a USB
# adapter's /dev/serial/by-id name; SIGUSR2 unplugs and replugs it.
link="$build_abs/run/board"
emu_args=(--log "$run/frames.log" --baud 9600 --link "$link")
prog_args=(PC)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running without windows (the virtual board writes $run/board.png;"
    echo "the program's log lines show here)."
    export QT_QPA_PLATFORM=offscreen
    emu_args+=(--headless --png "$run/board.png" --png-interval 1000)
    prog_args+=(--headless)
fi

emu_pid=""
prog_pid=""
stop() {
    trap - INT TERM EXIT
    [ -n "$prog_pid" ] && kill -TERM "$prog_pid" 2>/dev/null && wait "$prog_pid" 2>/dev/null
    [ -n "$emu_pid" ] && kill -TERM "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null
    return 0
}
trap stop INT TERM EXIT

# The virtual board first: it prints the pseudo-terminal the program talks to.
emu_out="$run/emu.out"
"$build/bin/ledboard-emu" "${emu_args[@]}" >"$emu_out" &
emu_pid=$!
pty=""
for _ in $(seq 1 100); do
    pty=$(head -n 1 "$emu_out" 2>/dev/null || true)
    [ -n "$pty" ] && break
    sleep 0.1
done
if [ -z "$pty" ]; then
    echo "ledboard-emu did not start" >&2
    exit 1
fi

printf '[General]\r\nPort=%s\r\nHideToolWindow=0\r\n[Tablica LED]\r\nTablicaLED=1\r\nTLEDPortCOM=%s\r\nTLEDPlikKonfig=%s\r\n[Tables]\r\nUseTable=1\r\n' \
    "${LEDBOARD_PORT:-5000}" "$link" "$PWD/data/layouts/default.ini" >"$run/ledboard.INI"

echo "Virtual LED board on $pty (link $link); ledboard listens on port ${LEDBOARD_PORT:-5000}."
echo "Try:  $build/bin/ledboard-send job 17 \"Linia 5\" \"Peron 3\" --move"
echo "Unplug and replug the virtual adapter:  kill -USR2 $emu_pid"
# A pseudo-terminal takes every byte at once; the test line gives the
# program's port the transmit timing of a 9600-baud UART.
LD_PRELOAD="$build_abs/lib/libuartline.so" UARTLINE_DEVICE="$link" UARTLINE_BAUD=9600 \
    "$run/ledboard" "${prog_args[@]}" "$@" &
prog_pid=$!
wait "$prog_pid" || true
prog_pid=""
