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

rm -f "$here"/*.zip "$here"/*.tar "$here"/*.xlsx
zip -q -X -r -0 "$here/stored.zip" data
zip -q -X -r -9 "$here/deflated.zip" data
zip -q -X -r -9 -P secret "$here/encrypted.zip" data
# Zip64 records for every entry (sizes and offsets in the extra field, 0xFFFFFFFF in the headers).
zip -q -X -r -9 -fz "$here/zip64.zip" data
for format in ustar gnu pax; do
  tar --format=$format --sort=name --owner=0 --group=0 --numeric-owner -cf "$here/$format.tar" data
done

# A small workbook written by hand: two sheets, shared strings with a rich run and a phonetic run,
# an inline string, numbers, and a namespace prefix on the second sheet.
rm -rf book && mkdir -p book/_rels book/xl/_rels book/xl/worksheets
cat > 'book/[Content_Types].xml' <<'X'
<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>
X
cat > book/_rels/.rels <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>
X
cat > book/xl/workbook.xml <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Items" sheetId="1" r:id="rId1"/><sheet name="Notes &amp; more" sheetId="2" r:id="rId2"/></sheets></workbook>
X
cat > book/xl/_rels/workbook.xml.rels <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>
X
cat > book/xl/sharedStrings.xml <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="3" uniqueCount="3"><si><t>key</t></si><si><r><t>ri</t></r><r><t>ch</t></r><rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si><si><t xml:space="preserve"> spaced </t></si></sst>
X
cat > book/xl/worksheets/sheet1.xml <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c></row><row r="2"><c r="A2"><v>1.5</v></c><c r="B2" t="inlineStr"><is><t>inline</t></is></c><c r="C2" t="s"><v>2</v></c><c r="D2" t="s"><v>99</v></c></row></sheetData></worksheet>
X
cat > book/xl/worksheets/sheet2.xml <<'X'
<?xml version="1.0" encoding="UTF-8"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="3"><x:c r="AB3" t="str"><x:v>a &lt; b</x:v></x:c></x:row></x:sheetData></x:worksheet>
X
(cd book && find . -exec touch -d '2021-03-15 10:20:30' {} + && zip -q -X -r "$here/book.xlsx" '[Content_Types].xml' _rels xl)
# The same workbook whose sheet target climbs out of the package.
sed -i 's#Target="worksheets/sheet1.xml"#Target="../../worksheets/sheet1.xml"#' book/xl/_rels/workbook.xml.rels
(cd book && zip -q -X -r "$here/escape.xlsx" '[Content_Types].xml' _rels xl)
