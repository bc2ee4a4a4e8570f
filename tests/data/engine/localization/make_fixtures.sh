#!/bin/sh
# Writes the localization fixture game: a language file naming German and a German localization file
# with a UTF-8 mark, CR LF line ends, a comment, a quoted text spanning lines and placeholders.
set -e
cd "$(dirname "$0")"
mkdir -p data
printf 'Language=de\r\n' > data/language.txt
printf '\357\273\277; Menu texts\r\nmenu_start\t"Spiel starten"\r\nquote\t"Er sagte ""Hallo""\r\nund ging."\r\nscore\t"Punkte: %% von %%"\r\n' > data/_localization_de.txt
