#!/usr/bin/env bash
# Draws the hicolor theme icons of resources/icons/ from the application icon
# resources/steepora.xpm. Nearest-neighbour sampling keeps the pixel art crisp at every size.
# Run it again after changing the icon; the same XPM always gives the same PNG bytes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source_icon=$root/resources/steepora.xpm
theme=$root/resources/icons/hicolor
sizes=(16 22 24 32 48 64 128 256)

# By full path: another "convert" earlier on PATH need not be ImageMagick.
convert=/usr/bin/convert
if ! "$convert" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
    echo "make-icons: $convert is not ImageMagick; install the Debian package imagemagick" >&2
    exit 1
fi

for size in "${sizes[@]}"; do
    folder=$theme/${size}x${size}/apps
    mkdir -p "$folder"
    # -strip and no date chunks: the file does not change when the picture does not.
    "$convert" "$source_icon" -sample "${size}x${size}" -strip \
        -define png:exclude-chunks=date,time "PNG32:$folder/steepora.png"
    echo "make-icons: $folder/steepora.png"
done
