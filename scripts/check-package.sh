#!/usr/bin/env bash
# Builds the Debian packages ledboard and ledboard-tools from a configured
# and built build folder (scripts/build-package.sh makes one) and checks what
# they hold, what they install, that the extracted program checks the sample
# settings and runs as the service runs it, that lintian finds nothing, that
# the manual pages render without warnings, that the programs are hardened,
# and that systemd accepts the units and rates them well.
#
#   scripts/check-package.sh <build-dir> [--install]
#
# --install also installs the packages on this machine with dpkg, checks what
# the maintainer scripts did (user, folders, settings kept on upgrade, units
# left disabled) and purges them again. It changes the system: meant for
# throwaway machines and CI; refused when ledboard is already installed.
#
# Needs: cmake (cpack), dpkg-dev (dpkg-shlibdeps), file, systemd
# (systemd-analyze), lintian, man-db, binutils (readelf), strace.
set -euo pipefail

usage() {
    echo "usage: $0 <build-dir> [--install]" >&2
    exit 2
}
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd) || usage
install_test=0
if [ $# -eq 2 ]; then
    [ "$2" = "--install" ] || usage
    install_test=1
fi
[ $# -le 2 ] || usage
source_dir=$(cd "$(dirname "$0")/.." && pwd)

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*" >&2
    exit 1
}
pass() { echo "ok: $*"; }

for tool in cpack dpkg-deb dpkg-shlibdeps file systemd-analyze lintian man readelf strace; do
    command -v "$tool" >/dev/null ||
        die "$tool not found (packages: cmake, dpkg-dev, file, systemd, lintian, man-db, binutils, strace)"
done
[ -f "$build/CPackConfig.cmake" ] || die "$build has no CPackConfig.cmake: configure it first"

work=$(mktemp -d /tmp/ledboard-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

# --- Build the packages
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
revision=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RELEASE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] && [ -n "$revision" ] ||
    die "no CPACK_PACKAGE_VERSION or CPACK_DEBIAN_PACKAGE_RELEASE in $build/CPackConfig.cmake"
deb_version=$version-$revision
arch=$(dpkg --print-architecture)
deb=$build/ledboard_${deb_version}_${arch}.deb
tools_deb=$build/ledboard-tools_${deb_version}_${arch}.deb
rm -f "$build"/*.deb
if ! (cd "$build" && cpack -G DEB) >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    die "cpack -G DEB failed (are the five programs and the manual pages built?)"
fi
for f in "$deb" "$tools_deb"; do
    [ -f "$f" ] || die "cpack made no $(basename "$f"); it made: $(cd "$build" && ls ./*.deb 2>/dev/null)"
done
pass "built $(basename "$deb") and $(basename "$tools_deb")"

# --- Control fields: dpkg-shlibdeps must have added the libraries
field() { dpkg-deb -f "$1" "$2"; }
depends_of() { field "$1" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g'; }
for f in "$deb" "$tools_deb"; do
    name=$(basename "$f" | cut -d_ -f1)
    [ "$(field "$f" Package)" = "$name" ] || fail "Package is '$(field "$f" Package)', not $name"
    [ "$(field "$f" Version)" = "$deb_version" ] || fail "$name: Version is '$(field "$f" Version)', not $deb_version"
    [ "$(field "$f" Architecture)" = "$arch" ] || fail "$name: Architecture is '$(field "$f" Architecture)'"
    [ -n "$(field "$f" Maintainer)" ] || fail "$name: no Maintainer"
    [ -n "$(field "$f" Description)" ] || fail "$name: no Description"
done
for dep in libqt6core6 libqt6serialport6 libqt6network6 libqt6widgets6 libsystemd0 libc6 libstdc++6 adduser; do
    grep -qxF "$dep" <<<"$(depends_of "$deb")" || fail "ledboard: Depends lacks $dep: $(field "$deb" Depends)"
done
for dep in ledboard libqt6core6 libc6 libstdc++6; do
    grep -qxF "$dep" <<<"$(depends_of "$tools_deb")" || fail "ledboard-tools: Depends lacks $dep: $(field "$tools_deb" Depends)"
done
[[ "$(field "$tools_deb" Depends)" == *"ledboard (= $deb_version)"* ]] ||
    fail "ledboard-tools does not depend on ledboard of its own version: $(field "$tools_deb" Depends)"
pass "control fields (ledboard Depends: $(field "$deb" Depends))"

# --- Maintainer scripts: present, executable, valid shell; no conffiles
# (the settings file is made by the postinst, see packaging/debian/postinst)
dpkg-deb -e "$deb" "$work/control"
for script in postinst prerm postrm; do
    f=$work/control/$script
    if [ ! -x "$f" ]; then
        fail "control member $script missing or not executable"
    elif ! sh -n "$f"; then
        fail "control member $script is not valid sh"
    fi
done
[ ! -e "$work/control/conffiles" ] || fail "unexpected conffiles: $(cat "$work/control/conffiles")"
dpkg-deb -e "$tools_deb" "$work/tools-control"
for script in preinst postinst prerm postrm conffiles; do
    [ ! -e "$work/tools-control/$script" ] || fail "ledboard-tools has a $script"
done
pass "maintainer scripts"

# --- The file lists
list_of() { dpkg-deb -c "$1" | awk '{print $NF}' | sed 's|^\./|/|; s|/$||' | sort; }
list_of "$deb" >"$work/list"
list_of "$tools_deb" >"$work/tools-list"
service_programs=(ledboard ledboard-send)
tool_programs=(ledboard-emu ledboard-render bdf2fnt)
programs=("${service_programs[@]}" "${tool_programs[@]}")
pages=(/usr/share/man/man8/ledboard.8.gz /usr/share/man/man5/ledboard.INI.5.gz
       /usr/share/man/man1/ledboard-send.1.gz)
tool_pages=(/usr/share/man/man1/ledboard-emu.1.gz /usr/share/man/man1/ledboard-render.1.gz
            /usr/share/man/man1/bdf2fnt.1.gz)
fonts=()
while IFS= read -r font; do fonts+=("$font"); done < <(cd "$source_dir/data/fonts" && ls ./*.FNT | sed 's|^\./||')
[ ${#fonts[@]} -gt 0 ] || die "no fonts in $source_dir/data/fonts"
expected=(
    /usr/share/ledboard/layouts/default.ini
    /usr/share/ledboard/ledboard.INI.sample
    /usr/share/doc/ledboard/ledboard.INI.sample
    /usr/share/doc/ledboard/README.md
    /usr/share/doc/ledboard/copyright
    /usr/share/doc/ledboard/changelog.Debian.gz
    /usr/share/lintian/overrides/ledboard
    /usr/lib/systemd/system/ledboard.service
    /usr/lib/systemd/system/ledboard@.service
    "${pages[@]}"
)
tools_expected=(
    /usr/share/doc/ledboard-tools/copyright
    /usr/share/doc/ledboard-tools/changelog.Debian.gz
    /usr/share/lintian/overrides/ledboard-tools
    "${tool_pages[@]}"
)
for p in "${service_programs[@]}"; do expected+=("/usr/bin/$p"); done
for p in "${tool_programs[@]}"; do tools_expected+=("/usr/bin/$p"); done
for f in "${fonts[@]}"; do expected+=("/usr/share/ledboard/fonts/$f"); done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$work/list" || fail "ledboard lacks $path"
done
for path in "${tools_expected[@]}"; do
    grep -qxF "$path" "$work/tools-list" || fail "ledboard-tools lacks $path"
done
# Nothing else: no test programs, libraries or headers slipping in, and each
# program in its own package.
folder_of_any() { # path: a folder that holds packaged files
    case "$1" in
    / | /usr | /usr/bin | /usr/share | /usr/lib | /usr/lib/systemd | /usr/lib/systemd/system) return 0 ;;
    /usr/share/doc | /usr/share/man | /usr/share/man/man[158]) return 0 ;;
    /usr/share/lintian | /usr/share/lintian/overrides) return 0 ;;
    esac
    return 1
}
while IFS= read -r path; do
    folder_of_any "$path" && continue
    case "$path" in
    /usr/bin/*)
        name=${path#/usr/bin/}
        [[ " ${service_programs[*]} " == *" $name "* ]] || fail "ledboard: unexpected program $path" ;;
    /usr/share/man/*)
        [[ " ${pages[*]} " == *" $path "* ]] || fail "ledboard: unexpected page $path" ;;
    /usr/share/ledboard | /usr/share/ledboard/* | /usr/share/doc/ledboard | /usr/share/doc/ledboard/*) ;;
    /usr/lib/systemd/system/ledboard* | /usr/share/lintian/overrides/ledboard) ;;
    *) fail "ledboard: unexpected path $path" ;;
    esac
done <"$work/list"
while IFS= read -r path; do
    folder_of_any "$path" && continue
    case "$path" in
    /usr/bin/*)
        name=${path#/usr/bin/}
        [[ " ${tool_programs[*]} " == *" $name "* ]] || fail "ledboard-tools: unexpected program $path" ;;
    /usr/share/man/*)
        [[ " ${tool_pages[*]} " == *" $path "* ]] || fail "ledboard-tools: unexpected page $path" ;;
    /usr/share/doc/ledboard-tools | /usr/share/doc/ledboard-tools/* | /usr/share/lintian/overrides/ledboard-tools) ;;
    *) fail "ledboard-tools: unexpected path $path" ;;
    esac
done <"$work/tools-list"
pass "file lists ($(wc -l <"$work/list") and $(wc -l <"$work/tools-list") entries)"

# --- Extracted: files in place, programs run, data loads
# Both packages in one tree, as installed together.
root=$work/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$tools_deb" "$root"
for path in "${expected[@]}" "${tools_expected[@]}"; do
    [ -f "$root$path" ] || fail "extracted root lacks $path"
done
for p in "${programs[@]}"; do
    [ -x "$root/usr/bin/$p" ] || fail "/usr/bin/$p is not executable"
done

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# One line each: program and an option that makes it print and end.
while read -r program option; do
    if ! "$root/usr/bin/$program" "$option" >"$work/run.out" 2>&1; then
        fail "$program $option from the package failed: $(head -c 400 "$work/run.out")"
    fi
done <<'EOF'
ledboard --version
ledboard-send --version
ledboard-emu --help
ledboard-render --version
bdf2fnt --version
EOF
grep -qx "ledboard $version" <("$root/usr/bin/ledboard" --version) ||
    fail "installed ledboard does not report version $version"

# The layout names its fonts relative to its own folder (../fonts/...).
layout=$root/usr/share/ledboard/layouts/default.ini
font_refs=$(tr -d '\r' <"$layout" | sed -n 's/^PlikFnt[0-9]*=//p')
[ -n "$font_refs" ] || fail "no PlikFnt lines in the installed layout"
while IFS= read -r ref; do
    [ -z "$ref" ] && continue
    [ -f "$(dirname "$layout")/$ref" ] || fail "installed layout names $ref, not in the package"
done <<<"$font_refs"
# The packaged layout and fonts draw exactly what the source tree's do.
render=(--bus 17 --job1 "Linia 5 Kaliska" --job2 "Peron 3" --ready 5,17,230 --queue "12 34 56" --raw)
if "$root/usr/bin/ledboard-render" --layout "$layout" "${render[@]}" -o "$work/installed.bin" >"$work/run.out" 2>&1 &&
    "$root/usr/bin/ledboard-render" --layout "$source_dir/data/layouts/default.ini" "${render[@]}" \
        -o "$work/source.bin" >>"$work/run.out" 2>&1; then
    cmp -s "$work/installed.bin" "$work/source.bin" ||
        fail "the installed layout draws another picture than the source tree's"
    [ "$(tr -d '\0' <"$work/installed.bin" | wc -c)" -gt 0 ] || fail "the installed layout draws nothing"
else
    fail "ledboard-render on the installed layout failed: $(head -c 400 "$work/run.out")"
fi
# An installed program finds the layout from its own folder (bin/../share);
# ledboard-render's help names the default it found (wrapped: join it).
"$root/usr/bin/ledboard-render" --help >"$work/help.out" 2>&1 || true
help_joined=$(tr -d ' \n' <"$work/help.out")
[[ "$help_joined" == *"$root/usr/share/ledboard/layouts/default.ini"* ]] ||
    fail "installed ledboard-render does not find the layout in bin/../share/ledboard/layouts"
pass "extracted files, programs run, layout and fonts load"

# --- Sample settings: CR LF, keys the program reads, layout path installed
sample=$root/usr/share/ledboard/ledboard.INI.sample
lines=$(wc -l <"$sample")
crlf=$(grep -c $'\r$' "$sample" || true)
[ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "sample: $crlf of $lines lines end in CR LF"
[ "$(tail -c 2 "$sample" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "sample does not end with CR LF"
while IFS= read -r name; do
    grep -rqF "\"$name\"" "$source_dir/src" || fail "sample has '$name', which the program does not read"
done < <(tr -d '\r' <"$sample" | sed -n 's/^\[\(.*\)\]$/\1/p; s/^\([^;[][^=]*\)=.*/\1/p')
layout_setting=$(tr -d '\r' <"$sample" | sed -n 's/^TLEDPlikKonfig=//p')
[ -n "$layout_setting" ] && [ -f "$root$layout_setting" ] ||
    fail "sample's TLEDPlikKonfig '$layout_setting' is not a file of the package"
pass "sample settings"

# --- The extracted program as the service runs it. Each check runs when the
# program's --help names its option, so that a program without it is not
# failed for it.
ledboard_help=$("$root/usr/bin/ledboard" --help 2>&1 || true)
offers() { grep -qF -- "$1" <<<"$ledboard_help"; }

# A copy of the sample settings for the extracted tree: the board on
# /dev/null (present and writable everywhere) or off, no layout key, so that
# the bundled layout is looked up from the program's own folder, and the
# command port on 127.0.0.1:<port>.
extracted_settings() { # file port board(0|1)
    tr -d '\r' <"$sample" |
        sed -e '/^\[General\]/,/^\[/ s/^Port=.*/Port='"$2"'/' \
            -e 's|^ListenAddress=.*|ListenAddress=127.0.0.1|' \
            -e 's|^TLEDPortCOM=.*|TLEDPortCOM=/dev/null|' \
            -e 's|^TablicaLED=.*|TablicaLED='"$3"'|' \
            -e '/^TLEDPlikKonfig=/d' |
        sed 's/$/\r/' >"$1"
}

check_extracted_config() {
    local settings=$work/check-config.INI
    extracted_settings "$settings" 5000 1
    if ! "$root/usr/bin/ledboard" --check-config --settings "$settings" >"$work/check-config.out" 2>&1; then
        fail "ledboard --check-config on the sample settings found problems: $(cat "$work/check-config.out")"
        return
    fi
    grep -qF "Layout: $root/usr/share/ledboard/layouts/default.ini (" "$work/check-config.out" ||
        fail "ledboard --check-config does not find the layout in bin/../share: $(cat "$work/check-config.out")"
    for f in "${fonts[@]}"; do
        grep -qxF "Font: $root/usr/share/ledboard/fonts/$f" "$work/check-config.out" ||
            fail "ledboard --check-config does not load the font $f of the package"
    done
    pass "ledboard --check-config on the sample settings: no problems, packaged layout and fonts load"
}

# A port nothing listens on now: a connection to it is refused.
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

check_extracted_headless() {
    local port settings=$work/headless.INI logs=$work/headless-log pid listening=0 rc=0
    port=$(free_port) || { fail "no free TCP port for the headless run"; return; }
    extracted_settings "$settings" "$port" 0
    mkdir -p "$logs"
    "$root/usr/bin/ledboard" --headless --settings "$settings" --log "$logs/l.log" \
        >"$work/headless.out" 2>&1 &
    pid=$!
    for _ in $(seq 200); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            listening=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ "$listening" = 0 ]; then
        fail "ledboard --headless does not listen on port $port: $(head -c 400 "$work/headless.out")"
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return
    fi
    # The manager's stop: SIGTERM, then TimeoutStopSec; the program has 5 s.
    kill -TERM "$pid"
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "ledboard --headless still runs 5 s after SIGTERM"
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        return
    fi
    wait "$pid" || rc=$?
    [ -e "$logs/l.log" ] || fail "ledboard --headless made no log file where --log names it"
    if [ "$rc" = 0 ]; then
        pass "ledboard --headless from the package listens on $port and ends with 0 on SIGTERM"
    else
        fail "ledboard --headless ended with status $rc on SIGTERM: $(head -c 400 "$work/headless.out")"
    fi
}

if offers --check-config; then
    check_extracted_config
else
    echo "skip: ledboard --help names no --check-config"
fi
if offers --headless; then
    check_extracted_headless
else
    echo "skip: ledboard --help names no --headless"
fi

# --- Manual pages: each renders, and without a single warning from man
for page in "${pages[@]}" "${tool_pages[@]}"; do
    if ! warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root$page" 2>&1 >/dev/null); then
        fail "man -l $page failed: $warnings"
    elif [ -n "$warnings" ]; then
        fail "man -l $page warns: $warnings"
    elif [ "$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root$page" 2>/dev/null | wc -l)" -lt 15 ]; then
        fail "man -l $page renders next to nothing"
    fi
done
pass "manual pages render without warnings (man -l)"

# --- Hardening of every installed program: PIE, full RELRO (a RELRO segment
# and bind now), a stack protector, and fortify. A program calls the checked
# __*_chk functions only where the compiler knows a buffer's size, so fortify
# is checked where it is decided: every compile of the build had
# _FORTIFY_SOURCE and optimisation; and some program does call the checked
# functions. lintian's hardening tags below judge the same from the symbols.
fortified=0
for p in "${programs[@]}"; do
    exe=$root/usr/bin/$p
    grep -Eq 'Type:[[:space:]]+DYN' <<<"$(readelf -hW "$exe")" || fail "$p is not position independent"
    grep -q GNU_RELRO <<<"$(readelf -lW "$exe")" || fail "$p has no RELRO segment"
    grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' <<<"$(readelf -dW "$exe")" ||
        fail "$p is not linked with -z now: partial RELRO"
    symbols=$(readelf --dyn-syms -W "$exe")
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$p has no stack protector"
    grep -Eq '__[a-z0-9_]+_chk@' <<<"$symbols" && fortified=$((fortified + 1))
done
[ "$fortified" -gt 0 ] || fail "no program calls a fortified (__*_chk) function"
commands=$build/compile_commands.json
if [ ! -f "$commands" ]; then
    fail "$commands is missing: cannot tell how the programs were compiled"
else
    compiles=$(grep -c '"command":' "$commands" || true)
    unfortified=$(grep '"command":' "$commands" | grep -Evc -- '-D_FORTIFY_SOURCE=[23].* -O[123s]|-O[123s].*-D_FORTIFY_SOURCE=[23]' || true)
    unprotected=$(grep '"command":' "$commands" | grep -Fvc -- '-fstack-protector-strong' || true)
    [ "$unfortified" = 0 ] || fail "$unfortified of $compiles compiles lack _FORTIFY_SOURCE with optimisation"
    [ "$unprotected" = 0 ] || fail "$unprotected of $compiles compiles lack -fstack-protector-strong"
fi
pass "programs: PIE, full RELRO, bind now, stack protector; fortify in all compiles, $fortified programs call __*_chk"

# --- lintian: no error and no warning on either package, and none of its
# hardening tags (they are only informational). The overrides in
# packaging/debian/*.lintian-overrides carry their reasons.
if lintian --display-info --fail-on error,warning "$deb" "$tools_deb" >"$work/lintian.out" \
    2>"$work/lintian.err" && ! grep -Eq '^[EW]: |^I: .* hardening-' "$work/lintian.out"; then
    pass "lintian: no errors, no warnings, no hardening tags"
else
    fail "lintian: $(cat "$work/lintian.out" "$work/lintian.err")"
fi

# --- Licences
copyright=$root/usr/share/doc/ledboard/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the Debian copyright format"
for f in "${fonts[@]}"; do
    grep -q "^Files:.*data/fonts/$f" "$copyright" || fail "copyright does not cover the font $f"
done
for licence in Expat public-domain Sony; do
    grep -q "^License: $licence\$" "$copyright" || fail "copyright lacks the text of licence $licence"
done
grep -q 'MIT License' "$source_dir/LICENSE" || fail "LICENSE is not the MIT licence the copyright file names"
pass "copyright"

# --- systemd accepts both units. --root makes it check ExecStart= inside the
# package's tree; systemd's own units are copied in beside ours (never over
# them) so the default dependencies resolve.
units=$root/usr/lib/systemd/system
cp -an /usr/lib/systemd/system/. "$units/"
if ! systemd-analyze verify --root="$root" --man=no ledboard.service ledboard@board1.service \
    >"$work/verify.out" 2>&1 || [ -s "$work/verify.out" ]; then
    # Unknown keys and bad values are only warnings to systemd: any output fails.
    fail "systemd-analyze verify: $(cat "$work/verify.out")"
else
    pass "systemd-analyze verify ledboard.service ledboard@board1.service"
fi

# --- systemd-analyze security rates both units at 2.0 or better
for unit in ledboard.service ledboard@board1.service; do
    exposure=$(systemd-analyze security --offline=true --root="$root" --man=no "$unit" 2>&1 |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
    if [ -z "$exposure" ]; then
        fail "systemd-analyze security $unit gave no exposure level"
    elif awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }'; then
        pass "systemd-analyze security $unit: exposure $exposure"
    else
        fail "systemd-analyze security $unit: exposure $exposure, above 2.0"
    fi
done

# --- The unit's system call filter allows every call the program makes
if "$source_dir/scripts/check-unit-syscalls.sh" "$root" >"$work/syscalls.out" 2>&1; then
    pass "$(tail -n 1 "$work/syscalls.out")"
else
    fail "system calls outside the unit's filter: $(cat "$work/syscalls.out")"
fi

# --- Optional: install, upgrade over an edited settings file, purge
if [ "$install_test" = 1 ]; then
    [ "$(id -u)" = 0 ] || die "--install needs root"
    case "$(dpkg-query -W -f='${Status}' ledboard 2>/dev/null || true)" in
    "" | *not-installed) ;;
    *) die "--install: ledboard is (or was) installed here; not touching it" ;;
    esac
    settings=/etc/ledboard/ledboard.INI
    wants=/etc/systemd/system/multi-user.target.wants/ledboard.service
    export DEBIAN_FRONTEND=noninteractive
    dpkg -i "$deb" "$tools_deb" >"$work/dpkg.log" 2>&1 || die "dpkg -i failed: $(cat "$work/dpkg.log")"
    getent passwd ledboard >/dev/null || fail "postinst made no user ledboard"
    [[ " $(id -nG ledboard 2>/dev/null) " == *" dialout "* ]] || fail "user ledboard is not in dialout"
    [ "$(stat -c %U "/var/log/ledboard" 2>/dev/null)" = ledboard ] || fail "/var/log/ledboard not owned by ledboard"
    cmp -s "$settings" /usr/share/ledboard/ledboard.INI.sample || fail "$settings is not the sample"
    # A new install enables nothing: the serial port is to be set first.
    [ ! -e "$wants" ] && [ ! -L "$wants" ] || fail "installing enabled ledboard.service"
    # The service user must be able to save its settings (copy beside, rename).
    if command -v runuser >/dev/null; then
        runuser -u ledboard -- sh -c "cp $settings $settings.try && mv $settings.try $settings" ||
            fail "user ledboard cannot replace $settings"
    fi
    printf 'Port=5001\r\n' >>"$settings"
    edited=$(sha256sum <"$settings")
    # The admin enables the unit; an upgrade keeps it enabled.
    systemctl --root=/ enable ledboard.service >/dev/null 2>&1 || fail "systemctl --root=/ enable ledboard failed"
    dpkg -i "$deb" "$tools_deb" >"$work/dpkg.log" 2>&1 ||
        die "dpkg -i over the installed packages failed: $(cat "$work/dpkg.log")"
    [ "$(sha256sum <"$settings")" = "$edited" ] || fail "reinstalling replaced the edited $settings"
    [ -L "$wants" ] || fail "reinstalling disabled ledboard.service"
    # Removed: the unit is masked, so a left-over link starts nothing.
    dpkg --remove ledboard-tools ledboard >"$work/dpkg.log" 2>&1 || die "dpkg --remove failed: $(cat "$work/dpkg.log")"
    [ "$(readlink /etc/systemd/system/ledboard.service 2>/dev/null)" = /dev/null ] ||
        fail "removing did not mask ledboard.service"
    dpkg --purge ledboard-tools ledboard >"$work/dpkg.log" 2>&1 || die "dpkg --purge failed: $(cat "$work/dpkg.log")"
    for gone in /etc/ledboard /var/log/ledboard /usr/bin/ledboard /usr/bin/ledboard-emu /usr/share/ledboard \
        /etc/systemd/system/ledboard.service "$wants"; do
        [ ! -e "$gone" ] && [ ! -L "$gone" ] || fail "$gone is still there after purge"
    done
    pass "install, enable, reinstall over edited settings, remove (masked), purge"
fi

if [ "$failures" -gt 0 ]; then
    echo "check-package: $failures check(s) failed" >&2
    exit 1
fi
echo "check-package: all checks passed for $(basename "$deb") and $(basename "$tools_deb")"
