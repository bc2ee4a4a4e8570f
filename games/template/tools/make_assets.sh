#!/usr/bin/env bash
# Makes the template game's pictures, sound and font from nothing: ImageMagick (imagemagick), sox and
# oggenc (sox, vorbis-tools), the DejaVu Sans font (fonts-dejavu-core) and velloc-font.
#   games/template/tools/make_assets.sh [path/to/velloc-font]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../data"
font_tool=${1:-"$here/../../../build/bin/velloc-font"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The room: a wall over a floor.
convert -size 800x600 gradient:'#5a4a3a-#2a2018' \
  -fill '#3a2e24' -draw 'rectangle 0,420 800,600' -depth 8 -strip "$data/startup/room.png"
# The key: a golden ring and shaft on a transparent ground.
convert -size 48x24 xc:none -fill '#e0b040' -stroke '#806020' \
  -draw 'circle 10,12 10,3' -draw 'rectangle 18,10 46,14' -draw 'rectangle 38,14 42,20' \
  -depth 8 -strip "$data/startup/key.png"
# The chime when the key is found: two bell partials dying away.
sox -R -q -n -r 22050 -c 1 -b 16 "$work/found.wav" synth 0.8 sine 880 sine 1320 remix 1,2 fade 0.01 0.8 0.6 gain -6
oggenc -Q -q 0 --serial 1 -o "$data/startup/_sounds/found.ogg" "$work/found.wav"
# Font 1, DejaVu Sans at 24 pixels, with the characters of the texts.
"$font_tool" --number 1 --size 24 --page-size 256 --chars-from "$data/_localization_en.txt" \
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$data/_interface/fonts"
