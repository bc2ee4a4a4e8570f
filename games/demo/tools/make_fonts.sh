#!/usr/bin/env bash
# Makes the demo game's two bitmap fonts with velloc-font from the DejaVu fonts Debian ships
# (fonts-dejavu-core): font 1 DejaVu Sans for running texts, font 2 DejaVu Serif Bold for titles. The
# character set is every character of the English and German texts and of characters.cfg, so that no
# text of the game lacks a glyph. The outputs are committed; run this again after changing a text or a
# size, and look at the game:
#   games/demo/tools/make_fonts.sh [path/to/velloc-font]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../data"
tool=${1:-"$here/../../../build/bin/velloc-font"}
dejavu=${DEJAVU:-/usr/share/fonts/truetype/dejavu}
fonts="$data/_interface/fonts"
texts=(--chars-from "$data/_localization_en.txt" --chars-from "$data/_localization_de.txt"
       --chars-from "$fonts/characters.cfg")
"$tool" --number 1 --size 22 --page-size 256 "${texts[@]}" "$dejavu/DejaVuSans.ttf" "$fonts"
"$tool" --number 2 --size 40 --page-size 512 "${texts[@]}" "$dejavu/DejaVuSerif-Bold.ttf" "$fonts"
