#!/usr/bin/env bash
# Builds the engine and plays the bundled demo game in a window.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -G Ninja -DVELLOC_TESTS=OFF -DVELLOC_BENCH=OFF >/dev/null
cmake --build build --parallel "$(nproc)" --target velloc
exec build/bin/velloc --game games/demo "$@"
