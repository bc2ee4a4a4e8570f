#!/usr/bin/env bash
# Makes the sound fixtures with sox and oggenc (Debian packages sox and vorbis-tools). Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")"
# A click of 50 ms (WAV, 8-bit mono, 8 kHz).
sox -n -r 8000 -c 1 -b 8 click.wav synth 0.05 sine 880 vol 0.3
# A short loop and a one-shot of 4 s (Ogg Vorbis).
sox -n -r 22050 -c 1 -b 16 loop.wav synth 0.2 sine 330 vol 0.2
sox -n -r 22050 -c 1 -b 16 long.wav synth 4 sine 220 vol 0.1
oggenc -Q -q 0 -o loop.ogg loop.wav && oggenc -Q -q 0 -o long.ogg long.wav && rm loop.wav long.wav
# Two music streams of 4 s (Ogg Vorbis).
sox -n -r 22050 -c 1 -b 16 m_a.wav synth 4 sine 262 vol 0.2
sox -n -r 22050 -c 1 -b 16 m_b.wav synth 4 sine 392 vol 0.2
oggenc -Q -q 0 -o m_a.ogg m_a.wav && oggenc -Q -q 0 -o m_b.ogg m_b.wav && rm m_a.wav m_b.wav
# Not a sound at all.
printf 'OggS but not really a sound file\n' > broken.ogg
