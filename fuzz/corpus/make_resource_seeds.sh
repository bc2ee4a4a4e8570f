#!/usr/bin/env bash
# Makes the seed inputs of the resource fuzz targets (zip, tar, keyfile, json, xlsx, cfg) with Info-ZIP
# zip and GNU tar, plus a few by hand. Run from anywhere; writes next to this script.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TZ=UTC
mkdir -p "$here"/{zip,tar,keyfile,json,xlsx,cfg}
cd "$work"
mkdir -p data/sub
printf 'key=1\r\n' > data/a.cfg
printf 'text that repeats text that repeats text that repeats\n' > data/sub/b.txt
touch -d '2021-03-15 10:20:30' data data/sub data/a.cfg data/sub/b.txt
zip -q -X -r -0 "$here/zip/stored.zip" data
zip -q -X -r -9 -P secret "$here/zip/encrypted.zip" data
tar --format=ustar -b 1 --owner=0 --group=0 -cf "$here/tar/ustar.tar" data
long="data/$(printf 'l%.0s' $(seq 1 120)).txt"
cp data/a.cfg "$long"
tar --format=gnu -b 1 --owner=0 --group=0 -cf "$here/tar/longname.tar" "$long"
printf 'a=1\r\n;a=2\nLanguage=en\n\n\rkey\n a=3\n' > "$here/keyfile/keys.cfg"
printf '\xEF\xBB\xBFa=bom\n' > "$here/keyfile/bom.cfg"
printf '{"b":1,"a":[true,"x",{"c":null}],"n":-1.5e3,"s":"\\u00e9\\uD800"}' > "$here/json/object.json"
printf '[[[[[[[[[[1]]]]]]]]]]' > "$here/json/nested.json"
cp "$here/../../tests/data/assets/book.xlsx" "$here/xlsx/book.xlsx"
printf 'BuildScreenW=1024\r\nBuildTitle="Demo"\r\n;comment\r\n=5\r\nhello\r\nBuildSupportedLanguages=en,de,,fr\r\nneg=-5\r\ndot=.5\r\n' > "$here/cfg/game.cfg"
printf '\xEF\xBB\xBFa=1\na=2\nq="open\n' > "$here/cfg/bom.cfg"
