#!/bin/sh
# Rewrites the expectations of the given cases from what velloc-script prints now. Review the diff!
# usage: regen.sh RUNNER case.script...
runner=$1; shift
for f in "$@"; do
  grep -v '// expect: ' "$f" > "$f.tmp" && mv "$f.tmp" "$f"
  "$runner" "$f" | sed 's|^|// expect: |' >> "$f"
done
