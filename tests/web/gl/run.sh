#!/usr/bin/env bash
# Tests the fixed-function GL layer: builds the scenes natively (Mesa, surfaceless EGL) and for
# the web (Emscripten, the layer over WebGL), draws both, and compares them in headless Chromium
# with WebGL 2 and WebGL 1. Also checks that every gl*/glu* call of Source/ is one the layer
# defines. Usage: tests/web/gl/run.sh [BUILD-DIR]   (default build-web/gl-test)
# Needs: emscripten chromium nodejs libstb-dev libegl-dev libgl-dev libglu1-mesa-dev g++.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/../../.." && pwd)"
OUT="$(mkdir -p "${1:-$ROOT/build-web/gl-test}" && cd "${1:-$ROOT/build-web/gl-test}" && pwd)"
HERE="$ROOT/tests/web/gl"
LAYER="$ROOT/Platform/web/gl"
# Debian's Emscripten wants the system python3 first and finds acorn through NODE_PATH.
export PATH="/usr/bin:$PATH" NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
mkdir -p "$OUT/native" "$OUT/web" "$OUT/source"

g++ -std=c++17 -O1 -Wall -Wextra "$HERE/scenes.cpp" "$HERE/native_main.cpp" -o "$OUT/native/scenes" \
  -lEGL -lGL -lGLU -lm
"$OUT/native/scenes" "$OUT/native"

EMFLAGS=(-std=c++17 -O2 -Wall -Wextra -I "$LAYER" -I /usr/include/stb)
emcc "${EMFLAGS[@]}" "$LAYER"/*.cpp "$HERE/scenes.cpp" "$HERE/web_main.cpp" \
  -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=1 -sSINGLE_FILE=1 -sALLOW_MEMORY_GROWTH=1 \
  -sEXPORTED_FUNCTIONS=_RunScenes,_SceneCount,_SceneName,_ScenePixels,_RunProbes \
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString -o "$OUT/web/glscenes.js"

# The plug-in's sources, unchanged, against Emscripten's <GL/gl.h>: every GL call they make
# must be defined by the layer, with the header's prototype.
status=0
mkdir -p "$OUT/layer"
for f in "$LAYER"/*.cpp; do emcc "${EMFLAGS[@]}" -c "$f" -o "$OUT/layer/$(basename "$f" .cpp).o"; done
# zlib for the movie reader: the one built for the web (scripts/web_deps.sh).
INCLUDES=(-I "$ROOT/NPAPI" -I "$ROOT/Platform/include" -I "$ROOT/build-web-deps/prefix/include")
for d in main ogl qtparse cube sphere texture prefs mac_specific; do INCLUDES+=(-I "$ROOT/Source/$d"); done
while IFS= read -r -d '' f; do
  emcc -std=c++17 -O0 "${INCLUDES[@]}" -c "$f" -o "$OUT/source/$(echo "${f#"$ROOT"/}" | tr / _).o"
done < <(find "$ROOT/Source" -name '*.cpp' ! -path '*windows_specific*' -print0)
emnm -u "$OUT"/source/Source_*.o | grep -oE '\bglu?[A-Z][A-Za-z0-9]*\b' | sort -u > "$OUT/source/used.txt"
emnm --defined-only "$OUT"/layer/*.o | awk '{print $3}' | grep -E '^glu?[A-Z]' | sort -u \
  > "$OUT/source/defined.txt"
missing=$(comm -23 "$OUT/source/used.txt" "$OUT/source/defined.txt")
if [ ! -s "$OUT/source/used.txt" ]; then
  echo "FAIL no GL call found in the objects of Source/: the symbol listing failed"
  status=1
elif [ -n "$missing" ]; then
  echo "FAIL the plug-in calls GL functions the layer lacks:" $missing
  status=1
else
  echo "ok   all $(wc -l < "$OUT/source/used.txt") GL and GLU functions of Source/ are the layer's"
fi

node "$HERE/run.mjs" "$OUT/native" "$OUT/web/glscenes.js" "$OUT/web" || status=1
exit $status
