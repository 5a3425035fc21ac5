#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs every one of them for a bounded
# time, in parallel, each with a bounded memory, on a corpus seeded afresh from
# movies that `pxflatten make` authors and from tiles, pictures, images and
# settings containers that px_fuzz_seeds makes.
#   scripts/fuzz.sh [SECONDS per target, default 60]
# Environment: PX_FUZZ_WORKERS (fuzzing processes per target, default 1),
# PX_FUZZ_PARALLEL (targets at once, default 8 / workers), PX_FUZZ_RSS_MB
# (memory limit of each process, default 2048), PX_FUZZ_TARGETS (names, to run
# only some), PX_FUZZ_NO_BUILD=1 (use build-fuzz/ as it is).
# Exit status 1, with the tail of the log, when a target finds a failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
workers="${PX_FUZZ_WORKERS:-1}"
parallel="${PX_FUZZ_PARALLEL:-$(( 8 / workers > 0 ? 8 / workers : 1 ))}"
rss="${PX_FUZZ_RSS_MB:-2048}"
build="$root/build-fuzz"
[ "${PX_FUZZ_NO_BUILD:-0}" = 1 ] || bash "$root/scripts/build.sh" --fuzz
bin="$build/bin"

# ---- Seeds: generated at run time, so the repository stays small ----
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/movies"
make_movie() {  # NAME KIND [options...]
  local name="$1"; shift
  "$bin/pxflatten" make "$@" "$seeds/movies/$name.mov" >/dev/null 2>&1 ||
    "$bin/pxflatten" make "$1" "$seeds/movies/$name.mov" "${@:2}" >/dev/null
}
small_pano2=(--size 128x32 --tiles 4x1)
small_pano1=(--size 32x128 --tiles 1x4)
small_obj=(--columns 3 --rows 2 --view-size 16x12)
make_movie vrp2 vrp2 "${small_pano2[@]}"
make_movie vrp2-raw vrp2 "${small_pano2[@]}" --codec raw --hot-spots --sound
make_movie vrp2-grid vrp2 --size 64x64 --tiles 2x2 --hot-spots
make_movie vrp1 vrp1 "${small_pano1[@]}"
make_movie vrp1-sound vrp1 "${small_pano1[@]}" --hot-spots --sound --codec raw
make_movie vro2 vro2 "${small_obj[@]}"
make_movie vro2-states vro2 "${small_obj[@]}" --view-states 2 --frames-per-view 2 --hot-spots
make_movie vro1 vro1 "${small_obj[@]}"
make_movie vro1-raw vro1 "${small_obj[@]}" --codec raw
make_movie vrm2 vrm2 "${small_pano2[@]}" --nodes 2
make_movie vrm1 vrm1 "${small_pano1[@]}" --nodes 2
for variant in disabled-world extra-node-sample hot-spot-index-zero no-navg no-ctyp reference-atoms; do
  case "$variant" in no-navg) kind=vro1; opts=("${small_obj[@]}") ;; no-ctyp) kind=vrp2; opts=("${small_pano2[@]}") ;;
    hot-spot-index-zero) kind=vrp2; opts=("${small_pano2[@]}" --hot-spots) ;; *) kind=vrp2; opts=("${small_pano2[@]}") ;; esac
  make_movie "$kind-$variant" "$kind" "${opts[@]}" --test-variant "$variant"
done
make_movie vro2-sound vro2 "${small_obj[@]}" --test-variant sound-in-object
"$bin/px_fuzz_seeds" "$seeds"
mkdir -p "$seeds/movie_reader" "$seeds/flatten"
for movie in "$seeds"/movies/*.mov; do
  name="$(basename "$movie" .mov)"
  cp "$movie" "$seeds/movie_reader/$name"
  # flatten: mode, k (2 bytes), options, then the movie (see fuzz/flatten.cpp).
  for prefix in '\x00\x00\x00\x01' '\x01\x00\x03\x1f' '\x03\x00\x07\x0b' '\x04\x00\x02\x05'; do
    { printf "$prefix"; cat "$movie"; } >"$seeds/flatten/$name-${prefix//\\x/}"
  done
done

# ---- Runs ----
mkdir -p "$build/logs" "$build/corpus"
targets=()
for target in "$bin"/fuzz_*; do
  name="$(basename "$target")"; name="${name#fuzz_}"
  if [ -n "${PX_FUZZ_TARGETS:-}" ] && [[ " $PX_FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  targets+=("$name")
done

run_target() {
  local name="$1" corpus="$build/corpus/$1" log="$build/logs/$1.log"
  local dirs=("$corpus")
  mkdir -p "$corpus" "$build/artifacts/$name"
  [ -d "$seeds/$name" ] && dirs+=("$seeds/$name")
  [ -d "$root/fuzz/seeds/$name" ] && dirs+=("$root/fuzz/seeds/$name")
  [ -d "$root/fuzz/regressions/$name" ] && dirs+=("$root/fuzz/regressions/$name")
  local parallel_args=()
  [ "$workers" -gt 1 ] && parallel_args=(-fork="$workers" -ignore_crashes=0)
  # A second of slack past -max_total_time; a hung run is ended by timeout.
  timeout --kill-after=30 $(( seconds + 120 )) \
    "$bin/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb="$rss" -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" "${parallel_args[@]}" "${dirs[@]}" \
      >"$log" 2>&1
}

pids=(); names=(); status=0
wait_one() {
  local pid="${pids[0]}" name="${names[0]}"
  pids=("${pids[@]:1}"); names=("${names[@]:1}")
  if ! wait "$pid"; then
    echo "fuzz: fuzz_$name found a failure (log: $build/logs/$name.log):"
    tail -40 "$build/logs/$name.log"
    status=1
  fi
}
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $parallel at once, $workers worker(s) each"
for name in "${targets[@]}"; do
  [ "${#pids[@]}" -ge "$parallel" ] && wait_one
  run_target "$name" & pids+=($!); names+=("$name")
done
while [ "${#pids[@]}" -gt 0 ]; do wait_one; done

# ---- Summary: executions per target ----
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  runs="$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{s += $2} END {print s + 0}')"
  [ "$runs" = 0 ] && runs="$(grep -o '#[0-9]*' "$log" | tail -1 | tr -d '#')"
  printf 'fuzz: %-20s %12s executions, corpus %s files\n' "$name" "${runs:-0}" "$(ls "$build/corpus/$name" | wc -l)"
done
exit $status
