#!/usr/bin/env bash
# Makes resources/alert.wav, the alert sound played when "sound.wav" cannot be played:
# three soft chimes (B5 with a quiet octave above, quick attack, gentle decay), then a
# quarter second of silence, so that a play right after it begins apart from it. 16-bit PCM mono at 44.1 kHz, about 0.8 s. The output is the same on every run
# (-D: no dither noise). Peaks at -3 dBFS.
# Usage: scripts/make-alert-sound.sh [output.wav]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/../resources/alert.wav}

if ! command -v sox >/dev/null; then
    echo "make-alert-sound: sox is missing (Debian package sox)" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

format=(-r 44100 -c 1 -b 16 -e signed-integer)
chime_length=0.13
sox -D -n "${format[@]}" "$work/fundamental.wav" synth "$chime_length" sine 988 gain -6
sox -D -n "${format[@]}" "$work/octave.wav" synth "$chime_length" sine 1976 gain -18
sox -D -m "$work/fundamental.wav" "$work/octave.wav" "$work/chime.wav" \
    fade q 0.006 "$chime_length" 0.09 gain -n -3
sox -D -n "${format[@]}" "$work/gap.wav" trim 0 0.07
sox -D -n "${format[@]}" "$work/tail.wav" trim 0 0.25
sox -D "$work/chime.wav" "$work/gap.wav" "$work/chime.wav" "$work/gap.wav" "$work/chime.wav" \
    "$work/tail.wav" -t wavpcm "${format[@]}" "$out"
