#!/usr/bin/env bash
# Draws resources/background.jpg, the main window's background picture: a flat
# teal-blue panel with a bevelled edge and the maker's web address in red script
# in the top right corner, under the window's transparent web-address area
# (x 152..441, y 4..45). The top left (clock panels) and everything below the
# address stay plain panel, since the window's controls lie over them.
# Usage: scripts/draw-background.sh [output.jpg]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/../resources/background.jpg}

panel='rgb(0,128,170)'
address_colour='rgb(230,24,24)'
address='www.steepora.example'
font=/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf # fonts-urw-base35

if ! command -v convert >/dev/null; then
    echo "draw-background: ImageMagick's convert is missing (Debian package imagemagick)" >&2
    exit 1
fi
if [ ! -r "$font" ]; then
    echo "draw-background: font $font is missing (Debian package fonts-urw-base35)" >&2
    exit 1
fi

# The address is centred in the part of the web-address area right of the
# clock panels: x 196..436, y 4..44. No chroma subsampling (1x1), so the thin
# red strokes stay red instead of blurring into the blue.
convert -size 450x300 "xc:$panel" -raise 4 \
    \( -size 241x41 xc:none \
       \( -background none -fill "$address_colour" -font "$font" -pointsize 29 \
          label:"$address" -trim +repage \) \
       -gravity center -composite \) \
    -gravity NorthWest -geometry +196+4 -composite \
    -strip -type TrueColor -colorspace sRGB -interlace none -sampling-factor 1x1 -quality 90 \
    "$out"
