#!/usr/bin/env bash
# Frame time of the cube while the user drags, headless at 1024 x 768, with the renderer on two
# threads and on its default number of threads; then whether a still panorama keeps drawing.
#
# Usage: bench/drag_frames.sh [BUILD_DIR]   (default build; a Release build gives the numbers
# that matter). Builds nothing: BUILD_DIR must hold orvalund-view and tools/make_cubic_movie.
# Environment: RUNS (runs per case, default 5), DRAG_SECONDS (virtual seconds of dragging,
# default 20), KEEP=1 keeps the temporary folder.
#
# Each run prints the host's median and 99th-percentile real time between buffer swaps; this
# script prints the median over the runs of each. The drag loop draws all its frames inside one
# mouse-down call, so the host sees the drag's frames only as their average: the median is the
# drag's mean frame time, and the 99th percentile comes from the frames drawn on idle events
# (fade-in, drift after the release) and while loading. The drag is long enough that the few
# loading frames stay under one percent of all frames.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${1:-build}
case "$BUILD_DIR" in /*) ;; *) BUILD_DIR="$ROOT/$BUILD_DIR" ;; esac
RUNS=${RUNS:-5}
DRAG_SECONDS=${DRAG_SECONDS:-20}

VIEW="$BUILD_DIR/orvalund-view"
TOOL="$BUILD_DIR/tools/make_cubic_movie"
SAMPLE="$ROOT/examples/sample.mov"
for f in "$VIEW" "$TOOL"; do
  [ -x "$f" ] || { echo "drag_frames: $f is missing; build it first" >&2; exit 2; }
done
[ -e "$SAMPLE" ] || { echo "drag_frames: $SAMPLE is missing" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "drag_frames: ffmpeg is needed for the large faces" >&2; exit 2; }

WORK=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then
  echo "drag_frames: keeping $WORK"
else
  trap 'rm -rf "$WORK"' EXIT
fi

# Six 2048 x 2048 faces: successive frames of a test pattern, so each face differs.
ffmpeg -v error -y -f lavfi -i testsrc=size=2048x2048:rate=1 -frames:v 6 -q:v 3 "$WORK/face%d.jpg"
"$TOOL" -o "$WORK/large.mov" "$WORK"/face{1,2,3,4,5,6}.jpg >/dev/null

# Press in the middle after the fade-in, swing left and right (and a little up and down) every
# half second, release, and let the view drift for one second.
W=1024 H=768
CX=$((W / 2)) CY=$((H / 2))
PRESS=2.0
awk -v cx=$CX -v cy=$CY -v press=$PRESS -v secs="$DRAG_SECONDS" 'BEGIN {
  printf "0.5 move %d %d\n%.1f press\n", cx, cy, press
  n = int(secs / 0.5)
  for (i = 1; i <= n; i++) {
    s = (i % 2) ? 1 : -1
    printf "%.1f move %d %d\n", press + i * 0.5, cx + s * 200, cy + s * 30
  }
  printf "%.1f release\n", press + n * 0.5
}' >"$WORK/drag.txt"
RELEASE=$(awk 'END { print $1 }' "$WORK/drag.txt")
AFTER=$(awk -v r="$RELEASE" 'BEGIN { print r + 1.0 }')

# One headless run; prints "MEDIAN P99 FRAMES" from the host's --timing lines.
run_once() {  # movie, threads ("" for the default)
  local err="$WORK/err.txt"
  env ${2:+LP_NUM_THREADS=$2} "$VIEW" --timing --size ${W}x${H} --script "$WORK/drag.txt" \
    --after "$AFTER" --snapshot "$WORK/last.png" "$1" >"$WORK/out.txt" 2>"$err" ||
    { echo "drag_frames: the host failed on $1:" >&2; cat "$err" >&2; exit 1; }
  sed -n 's/^frame time: median \([0-9.]*\) ms, 99th percentile \([0-9.]*\) ms (\([0-9]*\) frames)$/\1 \2 \3/p' \
    "$err" | grep . || { echo "drag_frames: no timing line from the host" >&2; cat "$err" >&2; exit 1; }
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
  else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Largest number of renderer threads seen during one run.
renderer_threads() {  # threads ("" for the default)
  env ${1:+LP_NUM_THREADS=$1} "$VIEW" --size ${W}x${H} --script "$WORK/drag.txt" --after "$AFTER" \
    --snapshot "$WORK/last.png" "$SAMPLE" >/dev/null 2>&1 &
  local pid=$! most=0 n
  while kill -0 $pid 2>/dev/null; do
    n=$(cat /proc/$pid/task/*/comm 2>/dev/null | grep -c '^llvmpipe' || true)
    [ "$n" -gt "$most" ] && most=$n
    sleep 0.2
  done
  wait $pid || true
  echo "$most"
}

echo "machine: $(nproc) CPUs available ($(grep -c ^processor /proc/cpuinfo) online), $(uname -m)"
echo "renderer threads seen: $(renderer_threads 2) with LP_NUM_THREADS=2, $(renderer_threads "") by default"
echo "drag: press at ${CX},${CY} at ${PRESS} s, release at ${RELEASE} s, run ends at ${AFTER} s (virtual)"
echo "runs per case: $RUNS; figures are medians over the runs of each run's median and p99"
echo
printf '%-12s %-8s %10s %10s %8s  %s\n' movie threads median_ms p99_ms frames "run medians (min-max)"
for movie in "$SAMPLE" "$WORK/large.mov"; do
  name=$([ "$movie" = "$SAMPLE" ] && echo "512 x 6" || echo "2048 x 6")
  declare -A med=() p99=()
  for threads in 2 ""; do
    : >"$WORK/runs.txt"
    for ((r = 0; r < RUNS; r++)); do run_once "$movie" "$threads" >>"$WORK/runs.txt"; done
    key=${threads:-default}
    med[$key]=$(cut -d' ' -f1 "$WORK/runs.txt" | median)
    p99[$key]=$(cut -d' ' -f2 "$WORK/runs.txt" | median)
    frames=$(cut -d' ' -f3 "$WORK/runs.txt" | median)
    range=$(cut -d' ' -f1 "$WORK/runs.txt" | sort -g | awk 'NR == 1 { lo = $1 } END { print lo "-" $1 }')
    printf '%-12s %-8s %10s %10s %8s  %s\n' "$name" "$key" "${med[$key]}" "${p99[$key]}" "$frames" "$range"
  done
  awk -v m2="${med[2]}" -v md="${med[default]}" -v p2="${p99[2]}" -v pd="${p99[default]}" -v n="$name" \
    'BEGIN { printf "%-12s %-8s %10.2f %10.2f   (2 threads / default)\n", n, "ratio", m2 / md, p2 / pd }'
  unset med p99
done

# A still panorama: after the fade-in, idle events draw nothing, so a run twice as long ends
# with the same number of swaps.
echo
for after in 5 10; do
  "$VIEW" --timing --size ${W}x${H} --after $after --snapshot "$WORK/still.png" "$SAMPLE" \
    >/dev/null 2>"$WORK/err.txt" || { cat "$WORK/err.txt" >&2; exit 1; }
  line=$(grep '^swaps: ' "$WORK/err.txt" || true)
  [ -n "$line" ] || { echo "drag_frames: no swap count from the host" >&2; exit 1; }
  echo "still, --after $after: $line"
  eval "swaps_$after=$(sed 's/^swaps: \([0-9]*\).*/\1/' <<<"$line")"
done
if [ "$swaps_5" = "$swaps_10" ]; then
  echo "still: no frames drawn on idle events once the fade-in is over"
else
  echo "still: $((swaps_10 - swaps_5)) frames drawn between 5 s and 10 s of a still panorama"
fi
