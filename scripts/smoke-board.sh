#!/usr/bin/env bash
# End to end with nothing but the shell: the virtual board on a
# pseudo-terminal, the program headless driving it, a job and a ready list
# from ledboard-send, and the board's frames and picture checked against what
# ledboard-render draws for the same content; then SIGTERM, as the service
# manager stops it. Meant for programs that only run under an emulator, where
# the tests that start programs themselves cannot, but works on any build.
#
#   scripts/smoke-board.sh [--emulator PROGRAM] [--reference-render PROGRAM] BIN-DIR
#
# BIN-DIR            folder of the built ledboard, ledboard-emu, ledboard-send
#                    and ledboard-render (with ../share/ledboard beside it)
# --emulator         runs each program (e.g. /usr/bin/qemu-aarch64-static)
# --reference-render a ledboard-render of another build (e.g. the native one)
#                    that must draw the same bytes
set -euo pipefail

usage() {
    echo "usage: $0 [--emulator PROGRAM] [--reference-render PROGRAM] BIN-DIR" >&2
    exit 2
}
emulator=()
reference_render=
bin=
while [ $# -gt 0 ]; do
    case "$1" in
    --emulator)
        [ $# -ge 2 ] || usage
        emulator=("$2")
        shift 2
        ;;
    --reference-render)
        [ $# -ge 2 ] || usage
        reference_render=$2
        shift 2
        ;;
    -*) usage ;;
    *)
        [ -z "$bin" ] || usage
        bin=$(cd "$1" && pwd)
        shift
        ;;
    esac
done
[ -n "$bin" ] || usage
for program in ledboard ledboard-emu ledboard-send ledboard-render; do
    [ -x "$bin/$program" ] || {
        echo "smoke: $bin/$program is missing" >&2
        exit 2
    }
done

# Texts go through the command line as UTF-8.
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
# Deadlines only: an emulated Qt program takes seconds where a native one
# takes milliseconds.
deadline_tenths=600

work=$(mktemp -d /tmp/ledboard-smoke.XXXXXX)
board_pid=
program_pid=
keep_work=0
cleanup() {
    for pid in $program_pid $board_pid; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    if [ "$keep_work" = 1 ]; then
        echo "smoke: the run's files are kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

fail() {
    keep_work=1
    echo "smoke: FAIL: $*" >&2
    for f in program.out board.out program.log frames.log; do
        [ -s "$work/$f" ] && { echo "--- $f" >&2; tail -n 20 "$work/$f" >&2; }
    done
    exit 1
}
run() { "${emulator[@]}" "$@"; }
# Waits until the command succeeds; fails with the message when it never does.
wait_for() { # message command...
    local message=$1
    shift
    for _ in $(seq "$deadline_tenths"); do
        "$@" && return 0
        sleep 0.1
    done
    fail "$message"
}
frames_with() { # text: how many frame log lines hold it (0 before the log exists)
    local count
    count=$(grep -c -- "$1" "$work/frames.log" 2>/dev/null) || true
    echo "${count:-0}"
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
free_port() {
    local candidate
    for _ in $(seq 50); do
        candidate=$((20000 + RANDOM % 20000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}
render() { # output content...
    local out=$1
    shift
    run "$bin/ledboard-render" --raw -o "$out" "$@" >"$work/render.out" 2>&1 ||
        fail "ledboard-render failed: $(cat "$work/render.out")"
    if [ -n "$reference_render" ]; then
        "$reference_render" --raw -o "$out.reference" "$@" >"$work/render.out" 2>&1 ||
            fail "the reference ledboard-render failed: $(cat "$work/render.out")"
        cmp -s "$out" "$out.reference" || fail "ledboard-render draws other bytes than the reference one for $*"
    fi
    [ "$(stat -c %s "$out")" = 768 ] || fail "ledboard-render wrote no 768-byte picture"
}
board_shows() { cmp -s "$work/picture.bin" "$1"; }
ended() { ! kill -0 "$1" 2>/dev/null; }

echo "smoke: programs in $bin${emulator:+ under ${emulator[*]}}"

# --- The virtual board prints its pseudo-terminal's path first.
# Started directly (not through run()), so that $! is the program itself.
"${emulator[@]}" "$bin/ledboard-emu" --headless --dump "$work/picture.bin" --log "$work/frames.log" \
    >"$work/board.out" 2>&1 &
board_pid=$!
wait_for "ledboard-emu printed no pseudo-terminal" grep -q '^/dev/' "$work/board.out"
pty=$(grep -m1 '^/dev/' "$work/board.out")

# --- The program, headless, on that line with the bundled layout (found from
# its own folder, as installed).
port=$(free_port) || fail "no free TCP port"
printf '[General]\r\nPort=%s\r\nListenAddress=127.0.0.1\r\n[Tablica LED]\r\nTablicaLED=1\r\nTLEDPortCOM=%s\r\nTLEDCzasOdczekania=5\r\n' \
    "$port" "$pty" >"$work/ledboard.INI"
"${emulator[@]}" "$bin/ledboard" --headless --settings "$work/ledboard.INI" --log "$work/program.log" \
    >"$work/program.out" 2>&1 &
program_pid=$!
wait_for "ledboard does not listen on port $port" listening
# Started: the board was polled and given the whole (empty) picture.
has_start_frames() { [ "$(frames_with 'status poll')" -gt 0 ] && [ "$(frames_with '81 bitmap 192x32')" -gt 0 ]; }
wait_for "the board had no status poll and no whole picture at start" has_start_frames
grep -q -- '\*\*\* Program started \*\*\*' "$work/program.log" || fail "the log does not say the program started"
echo "ok: ledboard serves on $port and drives the board on $pty"

# --- A job with Polish letters, sent with the whole board redrawn: one
# whole-board frame, and the picture as the renderer draws the same content
# (the layout's fixed lines included).
job=(17 "Linia 5 Łódź" "Peron 3")
run "$bin/ledboard-send" --port "$port" --refresh-all job "${job[@]}" >"$work/send.out" 2>&1 ||
    fail "ledboard-send job failed: $(cat "$work/send.out")"
has_whole_frame_again() { [ "$(frames_with '81 bitmap 192x32')" -gt 1 ]; }
wait_for "no second whole-board bitmap frame after the job" has_whole_frame_again
render "$work/job.bin" --bus "${job[0]}" --job1 "${job[1]}" --job2 "${job[2]}"
[ "$(tr -d '\0' <"$work/job.bin" | wc -c)" -gt 20 ] || fail "the rendered job is dark"
wait_for "the board's picture differs from the rendered job" board_shows "$work/job.bin"
echo "ok: the job from ledboard-send is on the board as ledboard-render draws it"

# --- The ready list beside it.
run "$bin/ledboard-send" --port "$port" ready 5,17,230 >"$work/send.out" 2>&1 ||
    fail "ledboard-send ready failed: $(cat "$work/send.out")"
render "$work/ready.bin" --bus "${job[0]}" --job1 "${job[1]}" --job2 "${job[2]}" --ready 5,17,230
wait_for "the board's picture differs from the rendered job and ready list" board_shows "$work/ready.bin"
echo "ok: the ready list is on the board as ledboard-render draws it"
if grep -q '^.* BAD ' "$work/frames.log"; then
    fail "the board received bad frames: $(grep -m3 ' BAD ' "$work/frames.log")"
fi

# --- SIGTERM: the program ends with 0, the board then as well.
terminate() { # name pid: SIGTERM, and the process must end with 0
    local rc=0
    kill -TERM "$2"
    wait_for "$1 still runs after SIGTERM" ended "$2"
    wait "$2" || rc=$?
    [ "$rc" = 0 ] || fail "$1 ended with $rc on SIGTERM"
}
terminate ledboard "$program_pid"
program_pid=
terminate ledboard-emu "$board_pid"
board_pid=
echo "ok: both end with 0 on SIGTERM"
echo "smoke: all checks passed"
