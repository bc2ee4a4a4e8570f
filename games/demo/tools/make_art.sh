#!/usr/bin/env bash
# Makes the demo game's pictures and sounds from nothing but ImageMagick, sox and oggenc (the bitmap
# fonts come from make_fonts.sh).
# The files it writes are committed, so the game builds without these tools; run it again after a change
# here and look at the pictures before committing:
#   games/demo/tools/make_art.sh
# Full-screen layers are drawn at half size (512x384) and stretched by their elements to 1024x768.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data="$here/../data"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
C=${CONVERT:-convert}
# PNGs without time stamps or other chunks that change from run to run.
PNG=(-depth 8 -strip -define png:exclude-chunks=date,time -define png:color-type=6)

out() { mkdir -p "$(dirname "$data/$1")"; echo "$data/$1"; }

# ---------------------------------------------------------------- helpers
# grad FILE W H TOP BOTTOM: a vertical gradient.
grad() { $C -size "$2x$3" "gradient:$4-$5" "$1"; }

# ---------------------------------------------------------------- shared interface pictures
images() {
  $C -size 8x8 xc:black "${PNG[@]}" "$(out _interface/images/black.png)"
  $C -size 8x8 xc:white "${PNG[@]}" "$(out _interface/images/white.png)"
}

loading() {
  grad "$work/l.png" 512 384 '#060b1c' '#1d2c55'
  $C "$work/l.png" \
    -fill '#0b1328' -draw 'polygon 0,384 0,300 120,280 220,296 300,270 420,292 512,278 512,384' \
    -fill '#e9e3d0' -draw 'polygon 244,268 268,268 262,170 250,170' \
    -fill '#b3392f' -draw 'polygon 246,236 266,236 265,218 247,218' -draw 'polygon 248,200 264,200 263,186 249,186' \
    -fill '#2a2f3a' -draw 'rectangle 246,160 266,170' -fill '#ffd56b' -draw 'rectangle 249,150 263,160' \
    -fill '#2a2f3a' -draw 'polygon 244,150 268,150 256,138' \
    -fill '#ffd56b40' -draw 'polygon 256,155 40,110 40,200' -draw 'polygon 256,155 472,120 472,190' \
    "${PNG[@]}" "$(out _interface/loading/loading_bg.png)"
  $C -size 320x20 xc:none -fill '#0a0f1e' -stroke '#c9a45a' -strokewidth 2 -draw 'roundrectangle 1,1 318,18 8,8' \
    "${PNG[@]}" "$(out _interface/loading/bar_frame.png)"
  $C -size 304x12 'gradient:#ffe9a3-#d98b1f' -fill '#fff6d8' -draw 'rectangle 0,0 303,2' \
    "${PNG[@]}" "$(out _interface/loading/bar.png)"
  $C -size 48x48 'radial-gradient:#fff3c0ff-#ffc04000' "${PNG[@]}" "$(out _interface/loading/glow.png)"
}

hud() {
  $C -size 512x32 'gradient:#2b1d12d0-#120b06f0' -fill '#c9a45a' -draw 'rectangle 0,0 511,1' \
    "${PNG[@]}" "$(out _interface/hud/hud_bar.png)"
  $C -size 64x64 xc:none -fill '#3a2a1a' -stroke '#c9a45a' -strokewidth 3 -draw 'circle 32,32 32,4' \
    -stroke none -fill '#f0dca8' -draw 'rectangle 20,22 44,26' -draw 'rectangle 20,30 44,34' -draw 'rectangle 20,38 44,42' \
    "${PNG[@]}" "$(out _interface/hud/btn_menu.png)"
  $C -size 64x64 xc:none -fill '#3a2a1a' -stroke '#c9a45a' -strokewidth 3 -draw 'circle 32,32 32,4' \
    -stroke none -fill '#ffe07a' -draw 'circle 32,28 32,16' -fill '#c9a45a' -draw 'rectangle 27,38 37,46' \
    "${PNG[@]}" "$(out _interface/hud/btn_hint.png)"
}

menu() {
  $C -size 220x200 xc:none -fill '#2a1c10f0' -stroke '#c9a45a' -strokewidth 3 -draw 'roundrectangle 2,2 217,197 14,14' \
    -stroke '#6b5230' -strokewidth 1 -draw 'line 20,48 200,48' "${PNG[@]}" "$(out _interface/menu/panel.png)"
  $C -size 180x28 xc:none -fill '#4a3420' -stroke '#c9a45a' -strokewidth 2 -draw 'roundrectangle 1,1 178,26 10,10' \
    "${PNG[@]}" "$(out _interface/menu/button.png)"
  $C -size 8x8 xc:black "${PNG[@]}" "$(out _interface/menu/dim.png)"
}

# The engine's splash screen (BuildSplashScreens): the name in rasterised letters on a dark ground.
splash() {
  $C -size 512x384 'radial-gradient:#23304f-#05070d' -font DejaVu-Serif-Bold -pointsize 64 -fill '#e9d9a6' \
    -gravity center -annotate +0-10 'Velloc' -font DejaVu-Sans -pointsize 16 -fill '#8f9bb8' \
    -annotate +0+44 'adventure engine' "${PNG[@]}" "$(out _interface/splash/velloc.png)"
}

# ---------------------------------------------------------------- the title scene
startup() {
  grad "$work/sky.png" 512 232 '#151a44' '#f29a5c'
  grad "$work/sea.png" 512 152 '#3a4a78' '#0c1430'
  $C "$work/sky.png" "$work/sea.png" -append \
    -fill '#ffd9a0' -draw 'circle 380,226 380,204' \
    -fill '#fff2d0' -draw 'point 60,30' -draw 'point 140,52' -draw 'point 220,18' -draw 'point 300,44' -draw 'point 460,26' \
    -fill '#f7b27a60' -draw 'rectangle 300,234 460,238' -draw 'rectangle 330,246 430,249' -draw 'rectangle 350,260 410,262' \
    "${PNG[@]}" "$(out startup/sky.png)"
  $C -size 512x384 xc:none \
    -fill '#101626' -draw 'polygon 0,384 0,250 40,236 96,240 150,262 190,300 210,384' \
    -fill '#e6e0cf' -draw 'polygon 86,238 112,238 106,120 92,120' \
    -fill '#a8352b' -draw 'polygon 88,210 110,210 109,192 89,192' -draw 'polygon 90,168 108,168 107,152 91,152' \
    -fill '#23293a' -draw 'rectangle 88,108 110,120' -fill '#ffd56b' -draw 'rectangle 91,96 107,108' \
    -fill '#23293a' -draw 'polygon 86,96 112,96 99,82' -draw 'rectangle 84,118 114,122' \
    "${PNG[@]}" "$(out startup/lighthouse.png)"
  $C -size 512x384 xc:none \
    -fill '#05080f' -draw 'polygon 0,384 0,340 60,330 130,350 200,336 260,356 340,340 420,352 512,330 512,384' \
    -fill '#0b1220' -draw 'polygon 380,384 400,310 430,296 470,306 512,290 512,384' \
    "${PNG[@]}" "$(out startup/rocks.png)"
  # the lamp's beam: a wedge that fades out along its length
  $C -size 64x256 'gradient:#fff2b0c0-#fff2b000' -rotate -90 \
    \( -size 256x64 xc:none -fill white -draw 'polygon 0,29 255,0 255,63 0,35' \) -compose DstIn -composite \
    "${PNG[@]}" "$(out startup/beam.png)"
}

# ---------------------------------------------------------------- the harbour
harbor() {
  grad "$work/sky.png" 512 200 '#6fa8dc' '#d9ecf7'
  grad "$work/sea.png" 512 184 '#3f7fa6' '#1d4660'
  $C "$work/sky.png" "$work/sea.png" -append \
    -fill '#ffffffd0' -draw 'ellipse 90,60 40,12 0,360' -draw 'ellipse 120,54 30,12 0,360' -draw 'ellipse 380,40 50,10 0,360' \
    -fill '#7d95a5' -draw 'polygon 0,200 40,170 90,184 150,160 210,190 260,176 330,196 0,200' \
    -fill '#8fb0a0' -draw 'polygon 300,200 360,172 420,180 512,164 512,200' \
    "${PNG[@]}" "$(out harbor/sky.png)"
  $C -size 512x384 xc:none \
    -fill '#6b4a2b' -draw 'polygon 0,250 300,250 300,262 0,262' \
    -fill '#4b321c' -draw 'rectangle 20,262 30,330' -draw 'rectangle 110,262 120,330' -draw 'rectangle 200,262 210,330' -draw 'rectangle 290,262 300,330' \
    -fill '#c8b79a' -draw 'polygon 330,200 420,200 420,150 375,120 330,150' \
    -fill '#8a3b2e' -draw 'polygon 324,152 375,114 426,152' -fill '#4b3a2a' -draw 'rectangle 366,170 384,200' \
    -fill '#ffe4a0' -draw 'rectangle 342,160 356,174' -draw 'rectangle 394,160 408,174' \
    "${PNG[@]}" "$(out harbor/pier.png)"
  $C -size 512x384 xc:none \
    -fill '#3d2a18' -draw 'polygon 0,384 0,300 60,296 110,320 150,384' \
    -fill '#8a6238' -stroke '#4a3218' -strokewidth 2 -draw 'rectangle 400,300 470,360' -draw 'rectangle 440,330 512,384' \
    -stroke none -fill '#b89a70' -draw 'ellipse 470,372 30,8 0,360' -fill '#7a5a34' -draw 'ellipse 470,372 12,3 0,360' \
    "${PNG[@]}" "$(out harbor/crates.png)"
  $C -size 160x96 xc:none -fill '#f3f0e8' -draw 'polygon 78,4 80,4 80,60 30,60' -fill '#e0d8c4' -draw 'polygon 82,10 82,60 120,60' \
    -fill '#5b3a22' -draw 'rectangle 78,4 81,66' -fill '#a34a32' -draw 'polygon 8,64 152,64 136,90 24,90' \
    -fill '#6e2c1e' -draw 'rectangle 24,84 136,90' "${PNG[@]}" "$(out harbor/boat.png)"
  $C -size 512x48 xc:none -stroke '#ffffff70' -strokewidth 2 -fill none \
    -draw 'bezier 0,20 32,8 64,32 96,20' -draw 'bezier 96,20 128,8 160,32 192,20' -draw 'bezier 192,20 224,8 256,32 288,20' \
    -draw 'bezier 288,20 320,8 352,32 384,20' -draw 'bezier 384,20 416,8 448,32 480,20' -draw 'bezier 480,20 496,14 504,18 512,20' \
    "${PNG[@]}" "$(out harbor/waves.png)"
  $C -size 96x80 xc:none -fill '#9a7040' -stroke '#4a3218' -strokewidth 3 -draw 'rectangle 4,14 92,76' \
    -draw 'line 4,34 92,34' -draw 'line 4,56 92,56' -fill '#b08350' -draw 'polygon 2,16 94,16 86,4 10,4' \
    "${PNG[@]}" "$(out harbor/crate.png)"
  $C -size 64x64 xc:none -stroke '#2e3338' -strokewidth 5 -fill none -draw 'line 32,8 32,54' -draw 'line 20,18 44,18' \
    -draw 'arc 10,30 54,60 20,160' -fill '#2e3338' -draw 'circle 32,8 32,3' "${PNG[@]}" "$(out harbor/anchor.png)"
  $C -size 64x64 xc:none -fill '#3b3b3b' -draw 'rectangle 20,10 44,14' -fill '#ffe08a' -stroke '#3b3b3b' -strokewidth 3 \
    -draw 'rectangle 22,16 42,48' -stroke none -fill '#3b3b3b' -draw 'rectangle 18,48 46,54' "${PNG[@]}" "$(out harbor/lantern.png)"
  $C -size 64x64 xc:none -fill '#9cb7c4' -draw 'ellipse 28,32 20,10 0,360' -draw 'polygon 46,32 60,22 60,42' \
    -fill '#20303a' -draw 'circle 16,30 16,28' "${PNG[@]}" "$(out harbor/fish.png)"
  $C -size 64x64 xc:none -fill '#3f8a5a' -draw 'roundrectangle 22,24 42,58 6,6' -draw 'rectangle 28,8 36,26' \
    -fill '#c8a070' -draw 'rectangle 28,4 36,10' "${PNG[@]}" "$(out harbor/bottle.png)"
  # the close-up inside the crate
  $C -size 320x240 xc:'#6e4e2c' -fill '#5a3e22' -draw 'rectangle 0,60 319,64' -draw 'rectangle 0,130 319,134' -draw 'rectangle 0,196 319,200' \
    -fill none -stroke '#2e1e0e' -strokewidth 8 -draw 'rectangle 4,4 315,235' \
    -stroke none -fill '#d8c9a0' -draw 'ellipse 200,170 60,20 0,360' -fill '#bfae84' -draw 'ellipse 90,80 40,14 0,360' \
    "${PNG[@]}" "$(out harbor/zz_crate/inside.png)"
  $C -size 64x32 xc:none -fill '#d6a93a' -draw 'circle 12,16 12,4' -fill '#6e4e2c' -draw 'circle 12,16 12,10' \
    -fill '#d6a93a' -draw 'rectangle 22,13 60,19' -draw 'rectangle 48,19 52,27' -draw 'rectangle 56,19 60,25' \
    "${PNG[@]}" "$(out harbor/zz_crate/key.png)"
  $C -size 96x64 xc:none -fill '#efe4c8' -stroke '#a89670' -draw 'polygon 4,8 92,4 90,58 6,60' \
    -stroke '#8a7a5a' -draw 'line 14,18 80,16' -draw 'line 14,28 76,26' -draw 'line 14,38 80,36' -draw 'line 14,48 60,47' \
    "${PNG[@]}" "$(out harbor/zz_crate/letter.png)"
}

# ---------------------------------------------------------------- inside the lighthouse
lighthouse() {
  $C -size 512x384 'gradient:#4a4f5e-#24262e' \( -size 256x192 pattern:bricks -negate -alpha copy \
    -channel RGB -evaluate set 0 +channel -channel A -evaluate multiply 0.3 +channel -scale 200% \) \
    -composite -fill '#15182a' -draw 'roundrectangle 380,60 460,200 30,30' -fill '#2c3a6a' -draw 'roundrectangle 388,68 452,192 26,26' \
    -fill '#f4f0dc' -draw 'circle 430,100 430,88' "${PNG[@]}" "$(out lighthouse/wall.png)"
  $C -size 512x384 xc:none -fill '#6b4a2b' -stroke '#3b2812' -strokewidth 2 \
    -draw 'polygon 40,380 100,380 100,350 40,350' -draw 'polygon 90,350 150,350 150,320 90,320' \
    -draw 'polygon 140,320 200,320 200,290 140,290' -draw 'polygon 190,290 250,290 250,260 190,260' \
    -draw 'polygon 240,260 300,260 300,230 240,230' -draw 'polygon 290,230 350,230 350,200 290,200' \
    -stroke none -fill '#3b2812' -draw 'polygon 40,384 350,200 350,214 60,384' \
    "${PNG[@]}" "$(out lighthouse/stairs.png)"
  $C -size 512x384 xc:none -fill '#1a1410' -draw 'rectangle 0,300 512,310' \
    -draw 'rectangle 20,300 28,384' -draw 'rectangle 120,300 128,384' -draw 'rectangle 220,300 228,384' \
    -draw 'rectangle 320,300 328,384' -draw 'rectangle 420,300 428,384' \
    -fill '#7a2a22' -draw 'polygon 470,0 512,0 512,150 491,130 470,150' \
    "${PNG[@]}" "$(out lighthouse/railing.png)"
  $C -size 64x64 xc:none -fill '#8a8f98' -draw 'roundrectangle 10,24 46,58 6,6' -draw 'polygon 46,30 60,16 62,20 48,36' \
    -fill '#5c6068' -draw 'rectangle 22,14 34,24' "${PNG[@]}" "$(out lighthouse/oilcan.png)"
  $C -size 80x64 xc:none -fill '#e8d9a8' -draw 'polygon 4,8 76,4 74,58 6,60' -stroke '#a04030' -strokewidth 2 -fill none \
    -draw 'bezier 12,50 30,20 50,40 68,14' -stroke none -fill '#a04030' -draw 'circle 68,14 68,10' \
    "${PNG[@]}" "$(out lighthouse/map.png)"
  $C -size 32x64 xc:none -fill '#f2ead0' -draw 'rectangle 10,24 22,60' -fill '#3a2a1a' -draw 'rectangle 15,18 17,24' \
    "${PNG[@]}" "$(out lighthouse/candle.png)"
  $C -size 32x32 'radial-gradient:#fff0a0ff-#ff900000' "${PNG[@]}" "$(out lighthouse/flame.png)"
}

# ---------------------------------------------------------------- the lamp room
lamp_room() {
  $C -size 512x384 'gradient:#050816-#1a2244' -fill '#ffffff' \
    -draw 'point 40,30' -draw 'point 90,80' -draw 'point 150,40' -draw 'point 230,20' -draw 'point 300,70' \
    -draw 'point 380,30' -draw 'point 440,90' -draw 'point 480,40' -draw 'point 200,110' -draw 'point 60,130' \
    -fill '#10141c' -draw 'rectangle 0,300 512,384' -fill '#20242c' -draw 'rectangle 0,296 512,300' \
    "${PNG[@]}" "$(out lamp_room/night.png)"
  $C -size 256x256 xc:none -fill '#c9a45a' -draw 'rectangle 112,200 144,256' \
    -fill '#9fd6e866' -stroke '#d8f2ff' -strokewidth 2 -draw 'ellipse 128,110 90,100 0,360' \
    -fill none -stroke '#d8f2ffa0' -draw 'ellipse 128,110 70,80 0,360' -draw 'ellipse 128,110 50,58 0,360' \
    -draw 'ellipse 128,110 30,36 0,360' -stroke '#c9a45a' -strokewidth 4 -draw 'line 38,110 218,110' \
    "${PNG[@]}" "$(out lamp_room/lens.png)"
  $C -size 128x128 'radial-gradient:#fff6c0ff-#ffd04000' "${PNG[@]}" "$(out lamp_room/lens_glow.png)"
  $C -size 512x384 xc:none -fill '#1c1f26' -draw 'rectangle 0,0 512,12' -draw 'rectangle 0,0 12,300' -draw 'rectangle 500,0 512,300' \
    -draw 'rectangle 166,0 176,300' -draw 'rectangle 336,0 346,300' -draw 'rectangle 0,150 512,156' \
    -fill '#2a2e36' -draw 'polygon 0,384 0,340 512,340 512,384' \
    "${PNG[@]}" "$(out lamp_room/frame.png)"
  $C -size 512x384 xc:none -fill '#9a7838' -draw 'rectangle 0,314 512,319' -draw 'rectangle 0,340 512,343' \
    -draw 'rectangle 16,316 21,384' -draw 'rectangle 78,316 83,384' -draw 'rectangle 140,316 145,384' \
    -draw 'rectangle 202,316 207,384' -draw 'rectangle 264,316 269,384' -draw 'rectangle 326,316 331,384' \
    -draw 'rectangle 388,316 393,384' -draw 'rectangle 450,316 455,384' \
    "${PNG[@]}" "$(out lamp_room/rail.png)"
  $C -size 64x64 xc:none -fill '#a0a4ac' -draw 'circle 32,32 32,8' -fill none -stroke '#a0a4ac' -strokewidth 8 \
    -draw 'line 32,2 32,62' -draw 'line 2,32 62,32' -draw 'line 11,11 53,53' -draw 'line 53,11 11,53' \
    -stroke none -fill '#505460' -draw 'circle 32,32 32,24' "${PNG[@]}" "$(out lamp_room/gear.png)"
  $C -size 72x56 xc:none -fill '#5a2a20' -draw 'roundrectangle 2,2 70,54 4,4' -fill '#efe4c8' -draw 'rectangle 8,6 66,50' \
    -fill '#5a2a20' -draw 'rectangle 35,2 37,54' "${PNG[@]}" "$(out lamp_room/logbook.png)"
  # the hidden-object table
  $C -size 512x384 'gradient:#3a2616-#1c120a' -fill '#6a4a2c' -draw 'polygon 20,120 492,120 512,384 0,384' \
    -fill '#7a5634' -draw 'polygon 40,130 472,130 490,370 22,370' -fill '#1c120a' -draw 'rectangle 0,330 512,384' \
    "${PNG[@]}" "$(out lamp_room/ho/table.png)"
  $C -size 48x48 xc:none -fill '#c0c8d0' -draw 'circle 24,20 24,6' -fill '#303840' -draw 'rectangle 21,20 27,44' \
    "${PNG[@]}" "$(out lamp_room/ho/spoon.png)"
  $C -size 48x48 xc:none -fill '#e8c860' -draw 'polygon 24,4 30,18 44,18 33,28 38,44 24,34 10,44 15,28 4,18 18,18' \
    "${PNG[@]}" "$(out lamp_room/ho/star.png)"
  $C -size 48x48 xc:none -fill '#704830' -draw 'rectangle 8,16 40,40' -fill '#a07050' -draw 'rectangle 8,10 40,16' \
    "${PNG[@]}" "$(out lamp_room/ho/box.png)"
  $C -size 48x48 xc:none -fill none -stroke '#303030' -strokewidth 3 -draw 'circle 14,30 14,22' -draw 'circle 34,30 34,22' \
    -draw 'line 22,28 26,28' "${PNG[@]}" "$(out lamp_room/ho/glasses.png)"
  $C -size 256x32 'gradient:#2b1d12e0-#120b06f0' -fill '#c9a45a' -draw 'rectangle 0,0 255,1' \
    "${PNG[@]}" "$(out lamp_room/ho/list_panel.png)"
}

# ---------------------------------------------------------------- sounds
# ogg NAME SECONDS SOX-SYNTH-ARGS...: a short mono sound, low quality to stay small.
ogg() {
  local name=$1 seconds=$2
  shift 2
  sox -R -q -n -r 22050 -c 1 -b 16 "$work/s.wav" synth "$seconds" "$@"
  oggenc -Q -q 0 --serial 1 -o "$(out "$name")" "$work/s.wav"
}
sounds() {
  ogg startup/_sounds/m_theme.ogg 4 sine 220 sine 277 sine 330 remix 1,2,3 fade 0.5 4 1 gain -8
  ogg _interface/_sounds/amb_waves.ogg 3 pinknoise tremolo 0.5 60 gain -12
  ogg harbor/_sounds/gull.ogg 0.5 sine 1400-900 gain -10
  ogg _interface/_sounds/amb_wind.ogg 3 brownnoise tremolo 0.3 40 gain -10
  ogg lamp_room/_sounds/hum.ogg 2 sine 110 gain -14
  ogg _interface/menu/_sounds/click.ogg 0.08 square 880 fade 0 0.08 0.05 gain -12
}

# The particle images: a soft spark (glitter and the find sparkles, drawn additively) and a puff of smoke.
particles() {
  $C -size 16x16 'radial-gradient:#ffffffff-#ffffff00' "${PNG[@]}" "$(out _interface/particles/spark.png)"
  $C -size 32x32 'radial-gradient:#d8d8d8c0-#d8d8d800' "${PNG[@]}" "$(out _interface/particles/smoke.png)"
}

images
splash
loading
hud
menu
startup
harbor
lighthouse
lamp_room
particles
sounds
echo "made the demo game's pictures and sounds under $data"
