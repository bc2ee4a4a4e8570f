#!/bin/sh
# Seeds of the cursor-file fuzz target (fuzz/corpus/cursor), made with ImageMagick and patched with printf/dd:
# a 32-bit bitmap icon, a PNG-holding icon (256 x 256), and the bitmap turned into a cursor (type 2) with
# its hot spot at (3, 3).
set -e
out="$(dirname "$0")/../../../fuzz/corpus/cursor"
mkdir -p "$out"
convert -size 16x16 xc:red -fill blue -draw "point 3,3" ico:"$out/icon_32bit.ico"
convert -size 300x300 xc:green -resize 256x256 ico:"$out/icon_png.ico"
cp "$out/icon_32bit.ico" "$out/cursor_hotspot.cur"
printf '\002\000' | dd of="$out/cursor_hotspot.cur" bs=1 seek=2 conv=notrunc 2>/dev/null
printf '\003\000\003\000' | dd of="$out/cursor_hotspot.cur" bs=1 seek=10 conv=notrunc 2>/dev/null
