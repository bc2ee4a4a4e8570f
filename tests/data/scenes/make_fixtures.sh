#!/bin/sh
# The scene fixtures under line/ and json/ are small hand-written game folders. The expected dumps and
# log lines under expected/ are what velloc-scene prints for them; after a deliberate change, remake them
# from the build folder and read the difference before committing:
#   sh tests/data/scenes/make_fixtures.sh build/bin/velloc-scene
set -e
tool=${1:-build/bin/velloc-scene}
here=$(dirname "$0")
for scene in castle castle_ho zz_m3_x pz_clock_ms; do
  "$tool" "$here/line" "$scene" > "$here/expected/line_$scene.txt" 2> "$here/expected/line_$scene.log"
done
"$tool" "$here/json" garden > "$here/expected/json_garden.txt" 2> "$here/expected/json_garden.log"
