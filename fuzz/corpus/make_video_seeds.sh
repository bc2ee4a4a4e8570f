#!/usr/bin/env bash
# Makes the seeds of the video fuzz target from the video test fixtures (made by
# tests/data/video/make_fixtures.sh). The first byte of a seed picks the name flags the target uses:
# 0 plain, 1 stacked alpha, 2 brightness alpha, 3 loop.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
videos="$here/../../tests/data/video"
mkdir -p "$here/video"
seed() { { printf "\\x$1"; cat "$videos/$2"; } > "$here/video/$3"; }
seed 00 plain.ogv plain
seed 00 odd.ogv odd
seed 01 fire_va.ogv stacked
seed 02 glow_ga.ogv brightness
seed 03 intro_loop_1.ogv loop
seed 00 audio_first.ogv audio_first
seed 00 wide444.ogv wide444
seed 00 no_video.ogg no_video
seed 00 cut_headers.ogv cut_headers
# A file cut in the middle of its frames.
{ printf '\x00'; head -c 2500 "$videos/plain.ogv"; } > "$here/video/cut_frames"
