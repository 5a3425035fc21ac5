#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one for a bounded time.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
bash "$root/scripts/build.sh" --fuzz
status=0
for target in "$root"/build-fuzz/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$root/build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${name#fuzz_}"
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) \
       >"$root/build-fuzz/$name.log" 2>&1; then
    echo "fuzz: $name found a failure:"; tail -40 "$root/build-fuzz/$name.log"; status=1
  fi
done
exit $status
