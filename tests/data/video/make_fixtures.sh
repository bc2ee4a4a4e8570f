#!/bin/sh
# Makes the video fixtures: small Theora files drawn by ffmpeg's expression source, and the frames ffmpeg
# itself decodes from them (raw rgb24, every frame, top row first) as the reference the engine's frames
# are compared with. Run from anywhere; needs ffmpeg with the libtheora encoder and the vorbis encoder.
set -eu
cd "$(dirname "$0")"
FF="ffmpeg -hide_banner -loglevel error -y"
# Frames differ in brightness by frame number N and in colour across the picture, so a wrong frame,
# a wrong row or swapped chroma all show.
SRC="geq=lum='mod(N*29+X*5+Y*3\,220)+16':cb='128+60*sin(N/2+X/9)':cr='128+60*cos(N/3+Y/7)'"

theora() { # name size rate frames pixfmt [extra ffmpeg options]
  name=$1 size=$2 rate=$3 frames=$4 pixfmt=$5
  shift 5
  $FF -f lavfi -i "nullsrc=s=$size:r=$rate,format=$pixfmt,$SRC" -frames:v "$frames" \
    -c:v libtheora -q:v 8 -g 4 "$@" "$name.ogv"
  $FF -i "$name.ogv" -f rawvideo -pix_fmt rgb24 "$name.rgb"
}

theora plain 32x24 10 8 yuv420p
theora odd 33x25 10 6 yuv420p
theora intro_loop_1 32x24 10 5 yuv420p
theora wide444 32x16 10 4 yuv444p
theora wide422 32x16 10 4 yuv422p
# Stacked alpha: the lower half is the mask (a horizontal ramp), the upper half the picture.
$FF -f lavfi -i "nullsrc=s=32x24:r=10,format=yuv420p,$SRC" \
    -f lavfi -i "nullsrc=s=32x24:r=10,format=gray,geq=lum='X*8'" \
    -filter_complex "[1]format=yuv420p[m];[0][m]vstack" -frames:v 4 -c:v libtheora -q:v 10 -g 4 fire_va.ogv
$FF -i fire_va.ogv -f rawvideo -pix_fmt rgb24 fire_va.rgb
theora glow_ga 32x24 10 4 yuv420p
# An audio stream ahead of the video stream.
$FF -f lavfi -i "sine=frequency=440:duration=0.4" -f lavfi -i "nullsrc=s=32x24:r=10:d=0.4,format=yuv420p,$SRC" \
    -map 0:a -map 1:v -c:a libvorbis -c:v libtheora -q:v 8 -g 4 audio_first.ogv
$FF -i audio_first.ogv -map 0:v -f rawvideo -pix_fmt rgb24 audio_first.rgb
# No video at all, and a cut file.
$FF -f lavfi -i "sine=frequency=440:duration=0.2" -c:a libvorbis no_video.ogg
head -c 300 plain.ogv > cut_headers.ogv
