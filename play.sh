#!/usr/bin/env bash
# Builds the engine, packs the bundled demo game into build/games/demo/data.pak and plays it: full screen
# at first, as the player options say by default; Alt+Enter switches to a window and the choice is kept.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DVELLOC_TESTS=OFF -DVELLOC_BENCH=OFF >/dev/null
cmake --build build --parallel "$(nproc)" --target velloc velloc_demo_pak
exec build/bin/velloc --game build/games/demo "$@"
