#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build on its seeds for a fixed number of executions, then on
# every file under fuzz/reproducers/<target>/. Any crash, sanitizer report, leak, hang (an input
# running longer than -timeout: FUZZ_TIMEOUT seconds, 20 unless set) or memory bomb
# (-rss_limit_mb) fails the run. FUZZ_REPRODUCERS names another folder of reproducers.
#   fuzz/run.sh BUILD_DIR [RUNS] [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
runs=${2:-5000}
shift $(( $# > 1 ? 2 : 1 ))
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_atoms fuzz_movie_load fuzz_equirect_load fuzz_tiff_sprite fuzz_prefs_load)

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$here/../scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LP_NUM_THREADS=0
limits=(-rss_limit_mb=2048 -timeout="${FUZZ_TIMEOUT:-20}")
reproducers=${FUZZ_REPRODUCERS:-$here/reproducers}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat "$here/atoms.dict" "$here/jpeg.dict" > "$work/movie.dict"
dict_of() {
  case $1 in
    fuzz_atoms) echo "$here/atoms.dict" ;;
    fuzz_movie_load) echo "$work/movie.dict" ;;
    fuzz_equirect_load) echo "$here/jpeg.dict" ;;
    fuzz_tiff_sprite) echo "$here/tiff.dict" ;;
    *) echo "" ;;
  esac
}

failed=0
for t in "${targets[@]}"; do
  bin=$build/fuzz/$t
  corpus=$work/$t
  mkdir -p "$corpus"
  cp "$build/fuzz/seeds/$t/"* "$corpus/"
  dict=$(dict_of "$t")
  echo "== $t: $runs executions from $(ls "$corpus" | wc -l) seeds"
  if ! "$bin" "${limits[@]}" -runs="$runs" -seed=1 ${dict:+-dict="$dict"} -artifact_prefix="$work/$t-" \
       "$corpus" >"$work/$t.log" 2>&1; then
    tail -n 60 "$work/$t.log"
    echo "== $t FAILED"
    failed=1
  else
    grep -E "^Done|DONE" "$work/$t.log" | tail -n 1 || true
  fi
  shopt -s nullglob
  repro=("$reproducers/$t/"*)
  shopt -u nullglob
  if [ ${#repro[@]} -gt 0 ]; then
    echo "== $t: ${#repro[@]} reproducers"
    if ! "$bin" "${limits[@]}" "${repro[@]}" >"$work/$t-repro.log" 2>&1; then
      tail -n 60 "$work/$t-repro.log"
      echo "== $t FAILED on a reproducer"
      failed=1
    fi
  fi
done
exit $failed
