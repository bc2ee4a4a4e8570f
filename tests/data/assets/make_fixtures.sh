#!/usr/bin/env bash
# Makes the archive fixtures of the resource tests with Info-ZIP zip and GNU tar. Run from anywhere;
# writes next to this script. The encrypted zip differs on every run (random salt); that is fine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TZ=UTC
long_a="aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
long_b="bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"
cd "$work"
mkdir -p data/_interface/fonts "data/long/$long_a/$long_b"
printf 'BuildScreenW=1024\r\nBuildTitle="Demo"\r\n' > data/game.cfg
printf 'scene1\nscene2\n' > data/scenes.cfg
printf 'font=arial\n' > data/_interface/fonts/fonts.cfg
printf '0123456789ABCDEF' > data/sixteen.bin
printf 'long name\n' > "data/long/$long_a/$long_b/file.txt"
# a compressible file so that deflate really deflates
for i in $(seq 1 200); do echo "line $i of a text that repeats"; done > data/repeat.txt
find data -exec touch -d '2021-03-15 10:20:30' {} +

rm -f "$here"/*.zip "$here"/*.tar
zip -q -X -r -0 "$here/stored.zip" data
zip -q -X -r -9 "$here/deflated.zip" data
zip -q -X -r -9 -P secret "$here/encrypted.zip" data
for format in ustar gnu pax; do
  tar --format=$format --sort=name --owner=0 --group=0 --numeric-owner -cf "$here/$format.tar" data
done
