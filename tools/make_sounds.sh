#!/usr/bin/env bash
# Makes the two default alarm sounds with sox: Warning.wav, two short high
# beeps for an attack, and Infected.wav, a falling three-tone siren for an
# infection of this computer, so the two are told apart without looking.
# Usage: make_sounds.sh OUTPUT_FOLDER
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# 16-bit mono at 22050 Hz; -D (no dither) keeps the files the same on every build.
tone() { sox -D -V1 -n -r 22050 -c 1 -b 16 "$tmp/$1.wav" synth "$2" "$3" "$4" fade q 0.01 "$2" 0.02 vol 0.6; }
gap() { sox -D -V1 -n -r 22050 -c 1 -b 16 "$tmp/$1.wav" trim 0 "$2"; }

tone beep 0.12 sine 1320
gap short 0.08
sox -D -V1 "$tmp/beep.wav" "$tmp/short.wav" "$tmp/beep.wav" "$out/Warning.wav"

tone high 0.22 square 988
tone middle 0.22 square 740
tone low 0.36 square 494
gap pause 0.05
sox -D -V1 "$tmp/high.wav" "$tmp/pause.wav" "$tmp/middle.wav" "$tmp/pause.wav" "$tmp/low.wav" \
  "$tmp/pause.wav" "$tmp/high.wav" "$tmp/pause.wav" "$tmp/middle.wav" "$tmp/pause.wav" \
  "$tmp/low.wav" "$out/Infected.wav"
