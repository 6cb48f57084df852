#!/usr/bin/env bash
# Checks that fuzz/run.sh fails on an input that runs past the time limit it names, and passes
# one that stays under it, with the targets' test-only stall (ORVALUND_FUZZ_STALL): an input
# "STALL <ms>" waits that long. The limit is 4 s here, where libFuzzer's own timer (every 3 s)
# would let an input of 5 s pass.
#   fuzz/check_hang.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fuzz_movie_load"
run() {
  printf 'STALL %s' "$1" > "$work/fuzz_movie_load/stall"
  ORVALUND_FUZZ_STALL=1 FUZZ_TIMEOUT=4 FUZZ_REPRODUCERS=$work "$here/run.sh" "$build" 1 fuzz_movie_load \
    > "$work/out.log" 2>&1
}
if run 5000; then
  cat "$work/out.log"
  echo "== an input of 5 s passed a limit of 4 s"
  exit 1
fi
if ! grep -q "ERROR: libFuzzer: timeout" "$work/out.log"; then
  cat "$work/out.log"
  echo "== an input of 5 s failed, but not as a timeout"
  exit 1
fi
if ! run 2500; then
  cat "$work/out.log"
  echo "== an input of 2.5 s failed a limit of 4 s"
  exit 1
fi
echo "== the time limit holds: 5 s over 4 s is a timeout, 2.5 s is not"
