#!/usr/bin/env bash
# Builds everything and runs every test (headless). Usage: ./test.sh [--sanitize]
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags=(-DVELLOC_SANITIZE=ON -DVELLOC_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S . -B "$build" -G Ninja -DVELLOC_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600
