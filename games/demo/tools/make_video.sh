#!/usr/bin/env bash
# Makes the demo game's films with ffmpeg's libtheora encoder from frames drawn by ffmpeg's expression
# source: the cut-scene "dawn" (the sun rising over the sea) and the lamp's glow, a looping film whose
# transparency is its brightness ("_ga_" in the name).
# The files are committed, so the game builds without ffmpeg; run it again after a change here:
#   games/demo/tools/make_video.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../data/cutscene"
mkdir -p "$data"
FF=(ffmpeg -hide_banner -loglevel error -y)

# Dawn: 4 s at 12 frames a second. The sky brightens from the top, the sun climbs out of the sea (the
# lower third) and its reflection trembles on the water.
sun='lt(hypot(X-160\,Y-(150-T*22))\,16)'
sky="clip(30+T*28+(120-Y)*0.25\,16\,235)"
sea="clip(24+T*12+18*sin(X/7+Y/3+T*6)*gt(T*22-20\,abs(X-160)*0.4)\,16\,200)"
"${FF[@]}" -f lavfi -i "nullsrc=s=320x180:r=12:d=4,format=yuv420p,geq=lum='if(${sun}\,235\,if(lt(Y\,120)\,${sky}\,${sea}))':cb='if(lt(Y\,120)\,120-T*6\,140-T*4)':cr='if(${sun}\,170\,if(lt(Y\,120)\,140+T*8\,124))'" \
  -c:v libtheora -q:v 6 -g 24 "$data/movie_dawn.ogv"

# The glow: 1 s at 10 frames a second, a soft white disc that swells and fades; blue is its alpha.
"${FF[@]}" -f lavfi -i "nullsrc=s=64x64:r=10:d=1,format=yuv420p,geq=lum='clip(16+219*max(0\,1-hypot(X-32\,Y-32)/(22+6*sin(2*PI*T)))\,16\,235)':cb=128:cr=128" \
  -c:v libtheora -q:v 7 -g 10 "$data/movie_glow_ga_loop_1.ogv"
