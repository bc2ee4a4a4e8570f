#!/usr/bin/env bash
# Runs every script fixture (tests/script/cases), every script fuzz seed (fuzz/corpus/script) and the demo
# game's script files through two builds of velloc-script at several step limits and tick counts, and
# reports every run whose standard output, standard error or exit status differ. Used to show that a
# change of the runner keeps its observable behaviour byte for byte.
#
# usage: scripts/script_output_check.sh REFERENCE_VELLOC_SCRIPT CANDIDATE_VELLOC_SCRIPT
#   e.g. build a reference from main:  git worktree add /tmp/ref main && cmake -S /tmp/ref -B /tmp/ref/b ...
#        then: scripts/script_output_check.sh /tmp/ref/b/bin/velloc-script build/bin/velloc-script
# Environment: STEPS (default "none 0 1 2 3 5 8 13 40 100 333 1000 5000 20000"), TICKS (default "file 30").
# Exit status: 0 when every run matched, 1 when any differed, 2 on a wrong use.
set -uo pipefail

if [ "${1:-}" = "--help" ]; then sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0; fi
if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
  echo "usage: $0 REFERENCE_VELLOC_SCRIPT CANDIDATE_VELLOC_SCRIPT (both executable)" >&2
  exit 2
fi
reference=$(realpath "$1")
candidate=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
steps_list=${STEPS:-"none 0 1 2 3 5 8 13 40 100 333 1000 5000 20000"}
ticks_list=${TICKS:-"file 30"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each run gets a fresh copy of the file's folder (scripts may write files beside themselves and include
# their neighbours); the file is named by a relative path, so both builds print the same paths.
run() {  # run BINARY SIDE FOLDER FILE STEPS TICKS
  local binary=$1 side=$2 folder=$3 file=$4 steps=$5 ticks=$6
  local dir="$work/$side"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp -r "$folder/." "$dir/"
  local args=()
  [ "$steps" != none ] && args+=(--steps "$steps")
  [ "$ticks" != file ] && args+=(--ticks "$ticks")
  (cd "$dir" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 "$binary" "${args[@]}" -- "$file" \
    >"$work/$side.out" 2>"$work/$side.err"; echo "status $?" >>"$work/$side.out")
}

files=()
for f in "$root"/tests/script/cases/*.script "$root"/fuzz/corpus/script/*; do
  [ -f "$f" ] && files+=("$f")
done
while IFS= read -r f; do files+=("$f"); done < <(find "$root/games" -name '*.script' | sort)

runs=0
differ=0
for f in "${files[@]}"; do
  folder=$(dirname "$f")
  name=$(basename "$f")
  for ticks in $ticks_list; do
    for steps in $steps_list; do
      run "$reference" ref "$folder" "$name" "$steps" "$ticks"
      run "$candidate" new "$folder" "$name" "$steps" "$ticks"
      runs=$((runs + 1))
      if ! cmp -s "$work/ref.out" "$work/new.out" || ! cmp -s "$work/ref.err" "$work/new.err"; then
        differ=$((differ + 1))
        echo "DIFFERS: ${f#"$root"/} --steps $steps --ticks $ticks"
        diff "$work/ref.err" "$work/new.err" | head -n 10
        diff "$work/ref.out" "$work/new.out" | head -n 4
      fi
    done
  done
done
echo "$runs runs, $differ differ"
[ "$differ" -eq 0 ]
