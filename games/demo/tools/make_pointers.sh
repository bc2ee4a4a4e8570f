#!/usr/bin/env bash
# Makes the demo game's pointer pictures with ImageMagick: an arrow for plain clicks, a hand over what
# can be used, an eye over a way on, and an hourglass while the game waits.
# The pictures are committed; run it again after a change here and look at them:
#   games/demo/tools/make_pointers.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../data/_interface/pointers"
mkdir -p "$data"
C=${CONVERT:-convert}
PNG=(-depth 8 -strip -define png:exclude-chunks=date,time -define png:color-type=6)

# The arrow's tip is its top-left corner (pivot 0 0 in the scene file).
$C -size 32x32 xc:none -fill '#f4ead2' -stroke '#20160c' -strokewidth 2 \
  -draw 'polygon 1,1 1,25 8,19 13,30 18,28 13,17 22,17' "${PNG[@]}" "$data/arrow.png"
# The hand: the index finger raised at the left of a closed hand; its tip points (pivot 0.25 0).
$C -size 32x32 xc:none -fill '#f0c890' -stroke '#3a2410' -strokewidth 2 \
  -draw 'roundrectangle 5,1 12,20 3,3' -draw 'roundrectangle 3,14 28,30 5,5' \
  -draw 'roundrectangle 12,12 18,19 2,2' -draw 'roundrectangle 18,13 23,19 2,2' \
  -draw 'roundrectangle 23,14 28,20 2,2' "${PNG[@]}" "$data/hand.png"
# The eye: a way on (pivot in the middle).
$C -size 32x32 xc:none -fill '#f4ead2' -stroke '#20160c' -strokewidth 2 \
  -draw 'ellipse 16,16 14,8 0,360' -fill '#3d6fa8' -draw 'circle 16,16 16,21' \
  -fill '#20160c' -draw 'circle 16,16 16,18' "${PNG[@]}" "$data/eye.png"
# The hourglass (pivot in the middle).
$C -size 32x32 xc:none -fill '#e8d8a8' -stroke '#3a2410' -strokewidth 2 \
  -draw 'polygon 7,3 25,3 16,16 25,29 7,29 16,16' -draw 'line 5,2 27,2' -draw 'line 5,30 27,30' \
  "${PNG[@]}" "$data/hourglass.png"
echo "made the demo game's pointers under $data"
