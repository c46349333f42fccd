#!/bin/sh
# Remakes the board's default fonts from the X11 bitmap fonts of Debian's
# xfonts-base package. Not part of the build: run it by hand after changing a
# command below, then commit the .FNT files.
#
#   data/fonts/make-fonts.sh [path/to/bdf2fnt]
#
# Needs: pcf2bdf, xfonts-base (apt-get install -y pcf2bdf xfonts-base).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
bdf2fnt=${1:-$here/../../build-content/bin/bdf2fnt}
misc=/usr/share/fonts/X11/misc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for f in 5x8 8x16 6x13B; do
    pcf2bdf -o "$work/$f.bdf" "$misc/$f.pcf.gz"
done

# Text: misc-fixed 5x8 (public domain), every character of code page 852.
"$bdf2fnt" --codepage 852 --face "LED Text 8" \
    "$work/5x8.bdf" "$here/LEDText8.FNT"

# Bus number and clock: Sony 8x16, digits cut to the 7 columns they use plus
# one blank column, so that three digits fill the 24-dot bus number region.
"$bdf2fnt" --codepage ascii --first 0x20 --last 0x3A --chars "0123456789:.- " \
    --width tight --face "LED Digits 16" \
    "$work/8x16.bdf" "$here/LEDDigits16.FNT"

# Ready list: misc-fixed 6x13B (public domain) digits, cut to the 9 rows they
# use so that the lines at rows 1, 12 and 23 fit, 6 columns plus one blank.
"$bdf2fnt" --codepage ascii --first 0x20 --last 0x39 --chars "0123456789 " \
    --width tight --trim-rows --face "LED Digits 9" \
    "$work/6x13B.bdf" "$here/LEDDigits9.FNT"
