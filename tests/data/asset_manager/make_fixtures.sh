#!/usr/bin/env bash
# Makes the image fixtures of the asset-manager tests with ImageMagick. Run from anywhere.
set -euo pipefail
cd "$(dirname "$0")"
# An opaque 8 x 4 sheet of two colours, and its "_a.png" alpha companion (red channel = alpha).
convert -size 4x4 xc:'#ff0000' -size 4x4 xc:'#0000ff' +append +repage PNG24:sheet.png
convert -size 8x4 xc:'#808080' PNG24:sheet_a.png
# A 2 x 2 image without companion.
convert -size 2x2 xc:'#00ff00' PNG24:plain.png
