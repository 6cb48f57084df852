#!/usr/bin/env bash
# Benchmarks the fixed-function GL layer in headless Chromium; prints medians.
# Usage: tests/web/gl/bench.sh [BUILD-DIR]   (default build-web/gl-bench)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../../.." && pwd)"
OUT="$(mkdir -p "${1:-$ROOT/build-web/gl-bench}" && cd "${1:-$ROOT/build-web/gl-bench}" && pwd)"
export PATH="/usr/bin:$PATH" NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcc -std=c++17 -O2 -Wall -Wextra -I "$ROOT/Platform/web/gl" -I /usr/include/stb \
  "$ROOT"/Platform/web/gl/*.cpp "$ROOT/tests/web/gl/bench_main.cpp" \
  -sMAX_WEBGL_VERSION=2 -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 \
  -sEXPORTED_FUNCTIONS=_BenchSetUp,_BenchUpload,_BenchFrame -o "$OUT/glbench.js"
node "$ROOT/tests/web/gl/bench.mjs" "$OUT/glbench.js" "$OUT"
