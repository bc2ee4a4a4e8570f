#!/usr/bin/env bash
# Makes the demo game's music per location, its voice line and its find chime from nothing but sox and
# oggenc (Debian packages sox and vorbis-tools). The title theme, the ambience, the gull, the hum and the
# click come from make_art.sh. Output is committed; run it again after changing it and listen.
set -euo pipefail
cd "$(dirname "$0")/.."
data=$PWD/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ogg FILE SECONDS SOX-SYNTH-ARGS... [-- SOX-EFFECTS...]: a mono sound, low quality to stay small.
ogg() {
  local file=$1 seconds=$2
  shift 2
  sox -R -q -n -r 22050 -c 1 -b 16 "$work/s.wav" synth "$seconds" "$@"
  mkdir -p "$(dirname "$data/$file")"
  oggenc -Q -q 0 --serial 1 -o "$data/$file" "$work/s.wav"
}

# The harbour: a slow open fifth over D that loops without a seam (no fades inside the loop).
ogg harbor/_sounds/m_harbor.ogg 6 sine 147 sine 220 sine 294 tremolo 0.5 30 remix 1,2,3 gain -10
# The lamp room: a low drone with a slow swell, a minor third above.
ogg lamp_room/_sounds/m_lamp.ogg 6 sine 131 sine 156 sine 196 tremolo 0.25 40 remix 1,2,3 gain -11
# The keeper's line: three vowel-like formant glides (no words, a voice's shape and level).
sox -R -q -n -r 22050 -c 1 -b 16 "$work/a.wav" synth 0.35 sawtooth 140-160 lowpass 900 gain -6 fade 0.03 0.35 0.08
sox -R -q -n -r 22050 -c 1 -b 16 "$work/b.wav" synth 0.30 sawtooth 165-150 lowpass 1200 gain -6 fade 0.03 0.30 0.08
sox -R -q -n -r 22050 -c 1 -b 16 "$work/c.wav" synth 0.50 sawtooth 150-120 lowpass 800 gain -6 fade 0.03 0.50 0.2
sox -R -q "$work/a.wav" "$work/b.wav" "$work/c.wav" "$work/line.wav"
oggenc -Q -q 0 --serial 1 -o "$data/harbor/_sounds/vo_keeper.ogg" "$work/line.wav"
# The find chime of the hidden-object table: two bell-like partials dying away.
ogg lamp_room/ho/_sounds/find.ogg 0.6 sine 1318 sine 1976 remix 1,2 fade 0 0.6 0.55 gain -12
echo "made the demo game's music, voice line and find chime under $data"
