#!/usr/bin/env bash
# A batch of small movies: `pxflatten --jobs N IN... DIR/` beside `xargs -P N`
# starting one pxflatten a file, in the same run (bar: >= 1.3 x the files per
# second of xargs). Outputs are removed before each timed run; medians shown.
#   bench/batch.sh [BUILD_DIR]   (default build/)   PX_BENCH_FILES (500), PX_BENCH_JOBS (4), PX_BENCH_RUNS (3)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
px="${1:-$root/build}/bin/pxflatten"
files="${PX_BENCH_FILES:-500}" jobs="${PX_BENCH_JOBS:-4}" runs="${PX_BENCH_RUNS:-3}"
work="$(mktemp -d "${TMPDIR:-/tmp}/px-bench-batch-XXXXXX")"
trap 'rm -rf "$work"' EXIT

median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); awk -v a="$s" -v b="$e" 'BEGIN {printf "%.3f", b - a}'; }

mkdir -p "$work/in"
"$px" make vrp2 "$work/in/m0.mov" --size 512x192 --tiles 4x1 --quiet >/dev/null
for ((i = 1; i < files; i++)); do cp "$work/in/m0.mov" "$work/in/m$i.mov"; done
ls "$work"/in/*.mov >"$work/list"

pool=() single=()
for ((k = 0; k < runs; k++)); do
  rm -rf "$work/a"; pool+=("$(seconds "$px" --quiet --jobs "$jobs" "$work"/in/*.mov "$work/a/")")
  rm -rf "$work/b"; mkdir "$work/b"
  single+=("$(seconds sh -c "xargs -P $jobs -I{} '$px' --quiet {} '$work/b/' <'$work/list'")")
done
[ "$(ls "$work/a" | wc -l)" -eq "$files" ] && [ "$(ls "$work/b" | wc -l)" -eq "$files" ] || { echo "a run lost files" >&2; exit 1; }
p=$(median "${pool[@]}") x=$(median "${single[@]}")
awk -v n="$files" -v j="$jobs" -v p="$p" -v x="$x" 'BEGIN {
  printf "%d small movies, --jobs %d: %.3f s (%.0f files/s); xargs -P%d pxflatten: %.3f s (%.0f files/s): x %.2f files/s (bar >= 1.3)\n",
    n, j, p, n / p, j, x, n / x, x / p }'
