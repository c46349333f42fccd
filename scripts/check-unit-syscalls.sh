#!/usr/bin/env bash
# Records the system calls of a headless ledboard run under strace, with the
# board on a serial line (the virtual board on a pseudo-terminal), job lines
# arriving on the command port, the status page and its event stream being
# read, the service manager's notify socket and watchdog set, and a SIGTERM
# at the end; then checks that every call is one the unit's SystemCallFilter=
# lines allow. Prints the calls and the verdict.
#
#   scripts/check-unit-syscalls.sh <root>
#
# <root> holds usr/bin/{ledboard,ledboard-emu,ledboard-send} and
# usr/lib/systemd/system/ledboard.service (an extracted package, or
# DESTDIR of an install). Needs strace, systemd-analyze and procps.
set -euo pipefail

[ $# -eq 1 ] || {
    echo "usage: $0 <root>" >&2
    exit 2
}
root=$(cd "$1" && pwd)
unit=$root/usr/lib/systemd/system/ledboard.service
bin=$root/usr/bin
for f in "$unit" "$bin/ledboard" "$bin/ledboard-emu" "$bin/ledboard-send"; do
    [ -e "$f" ] || {
        echo "$f is missing" >&2
        exit 2
    }
done

work=$(mktemp -d /tmp/ledboard-syscalls.XXXXXX)
pids=()
traced=
cleanup() {
    # strace's child first: killing strace alone would leave it running.
    [ -z "$traced" ] || pkill -KILL -P "$traced" 2>/dev/null || true
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# --- The set the unit allows: the SystemCallFilter= lines in their order, as
# systemd reads them after an allow list: "~" takes calls out, a later plain
# line puts calls back in. Groups expanded.
expand() { # @group or call name, one name per line out
    case "$1" in
    @*)
        systemd-analyze syscall-filter --no-pager "$1" | sed -n '2,$ s/^[[:space:]]*\([-@a-z0-9_]*\)$/\1/p' |
            while IFS= read -r member; do
                [ -n "$member" ] && expand "$member"
            done
        ;;
    *) echo "$1" ;;
    esac
}
: >"$work/allowed"
: >"$work/denied"
while IFS= read -r value; do
    : >"$work/line"
    for item in ${value#\~}; do expand "$item" >>"$work/line"; done
    sort -u -o "$work/line" "$work/line"
    if [[ "$value" == "~"* ]]; then
        comm -23 "$work/allowed" "$work/line" >"$work/left" && mv "$work/left" "$work/allowed"
        sort -u "$work/denied" "$work/line" -o "$work/denied"
    else
        sort -u "$work/allowed" "$work/line" -o "$work/allowed"
        comm -23 "$work/denied" "$work/line" >"$work/left" && mv "$work/left" "$work/denied"
    fi
done < <(sed -n 's/^SystemCallFilter=//p' "$unit")
[ -s "$work/allowed" ] || {
    echo "$unit has no SystemCallFilter= allow list" >&2
    exit 1
}

# --- The run
free_port() {
    local port
    for _ in $(seq 50); do
        port=$((20000 + RANDOM % 20000))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

"$bin/ledboard-emu" --headless --log "$work/frames.log" >"$work/emu.out" 2>"$work/emu.err" &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/emu.out" ] && break
    sleep 0.1
done
pty=$(head -n 1 "$work/emu.out")
[ -e "$pty" ] || {
    echo "the virtual board opened no pseudo-terminal: $(cat "$work/emu.err")" >&2
    exit 1
}
port=$(free_port)
status_port=$(free_port)
printf '%s\r\n' "[General]" "Port=$port" "ListenAddress=127.0.0.1" "[Tablica LED]" "TablicaLED=1" \
    "TLEDPortCOM=$pty" "[Status]" "Port=$status_port" "Address=127.0.0.1" >"$work/ledboard.INI"

# As the unit runs it: its environment, a notify socket (nobody listens: the
# calls are made all the same) and the watchdog.
env QT_ENABLE_REGEXP_JIT=0 NOTIFY_SOCKET="$work/notify" WATCHDOG_USEC=2000000 \
    strace -f -qq -c -o "$work/strace.txt" \
    "$bin/ledboard" --headless --settings "$work/ledboard.INI" --log "$work/ledboard.log" \
    >"$work/ledboard.out" 2>&1 &
traced=$!
pids+=("$traced")
for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

get() { # path: one HTTP GET on the status port, the answer's first line
    exec 5<>"/dev/tcp/127.0.0.1/$status_port"
    printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$1" >&5
    head -n 1 <&5
    exec 5<&-
}
# An event stream held open while the lines arrive.
exec 6<>"/dev/tcp/127.0.0.1/$status_port"
printf 'GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&6
answers=0
for i in $(seq 1 12); do
    "$bin/ledboard-send" --port "$port" job "$((i + 10))" "Linia $i Łódź" "Peron $i" --move
    "$bin/ledboard-send" --port "$port" queue "Kolejka $i"
    for path in /status.json /metrics /board.png /; do
        [[ "$(get "$path")" == "HTTP/1.1 200"* ]] && answers=$((answers + 1))
    done
    sleep 0.3
done
"$bin/ledboard-send" --port "$port" time
"$bin/ledboard-send" --port "$port" idle
sleep 2
exec 6<&-
# The manager's stop: SIGTERM to the program (strace may have been started
# with SIGTERM ignored, and passes on nothing); strace ends with it.
program=$(pgrep -P "$traced" || true)
[ -n "$program" ] || {
    echo "ledboard is no longer running: $(tail -n 5 "$work/ledboard.out")" >&2
    exit 1
}
kill -TERM "$program"
wait "$traced" || true

frames=$(grep -c . "$work/frames.log" 2>/dev/null || true)
[ "$frames" -gt 0 ] || {
    echo "the board received no frame: $(tail -n 5 "$work/ledboard.log")" >&2
    exit 1
}
[ "$answers" -gt 0 ] || {
    echo "the status page never answered" >&2
    exit 1
}

# --- The verdict: strace -c's table, one call per line, its name last.
awk '/^-+/ { table++; next } table == 1 && NF >= 5 { print $NF }' "$work/strace.txt" | sort -u >"$work/called"
[ -s "$work/called" ] || {
    echo "strace recorded no calls: $(cat "$work/strace.txt")" >&2
    exit 1
}
outside=$(comm -23 "$work/called" "$work/allowed")
denied=$(comm -12 "$work/called" "$work/denied")
echo "calls made ($(wc -l <"$work/called"); $frames frames to the board, $answers status answers):"
tr '\n' ' ' <"$work/called" | fold -s -w 100
echo
if [ -n "$outside$denied" ]; then
    [ -z "$outside" ] || echo "not allowed by the unit: $(echo $outside)"
    [ -z "$denied" ] || echo "denied by the unit: $(echo $denied)"
    exit 1
fi
echo "every system call of the run is allowed by the unit's SystemCallFilter="
