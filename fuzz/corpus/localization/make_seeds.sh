#!/bin/sh
# Seeds of the localization fuzz target: the German fixture file and one file of every quoting rule.
set -e
here="$(cd "$(dirname "$0")" && pwd)"
cp "$here/../../../tests/data/engine/localization/data/_localization_de.txt" "$here/fixture_de.txt"
printf '%%greet\t"Hello %%, you have %% items"\r\n;comment\r\nsay\t"a ""b"" c"\r\nspan\t"one\r\ntwo\rthree\nfour"\r\nplain\tno quotes\r\nbare\r\n\r\nbad key\t"x"\r\nUpper\t"u"\r\nART:Up\t"a"\r\ngreet\t"dup"\r\ntail\t"x" more\r\nmulti\t"a\nb"next\t"n"\r\nopen\t"never closed\r\n' > "$here/rules.txt"
printf '#k\t"#%%#"\n' > "$here/hash_marker.txt"
