#!/usr/bin/env bash
# Builds everything and runs every test (headless). Usage: ./test.sh [--sanitize | --tsan]
# --tsan builds only the video tests (the one place with threads of the engine's own) with
# ThreadSanitizer, in build-tsan, and runs them.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
build=build
# play.sh shares the build folder with tests and benchmarks off: switch them back on.
flags=(-DVELLOC_TESTS=ON -DVELLOC_BENCH=ON)
if [ "${1:-}" = "--tsan" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B build-tsan -G Ninja -DVELLOC_WERROR=ON -DVELLOC_TSAN=ON -DVELLOC_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug \
    -DVELLOC_TESTS=ON "${launcher[@]}" >/dev/null
  cmake --build build-tsan --parallel "$(nproc)" --target velloc_video_tests
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    build-tsan/tests/velloc_video_tests
  exit
fi
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags=(-DVELLOC_TESTS=ON -DVELLOC_SANITIZE=ON -DVELLOC_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
fi
# A compiler cache, when the machine has one, makes rebuilds from fresh clones cheap.
if command -v ccache >/dev/null; then
  flags+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DVELLOC_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
# Sanitizer builds put far larger frames on the stack: the deepest script nesting the runner allows
# (1,024 nested blocks across calls) needs more than the usual 8 MB there.
if [ "${1:-}" = "--sanitize" ]; then ulimit -s 65536 2>/dev/null || true; fi
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
ctest --test-dir "$build" --no-tests=error --output-on-failure --parallel "$(nproc)" --timeout 600
