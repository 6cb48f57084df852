#!/usr/bin/env bash
# Sets up a Debian 12 machine for Orvalund VR and builds it.
#   setup.sh deps    install the packages the build, the tests and the samples need
#   setup.sh build   deps, then a release build in build/
#   setup.sh run     build, then open the bundled rendered cube headless into snapshot.png
#   setup.sh test    build (plain and with sanitizers), then run every test, the web ones too, and
#                    the fuzz targets
#   setup.sh fuzz    deps, then build the fuzz targets and run each one briefly (see "Fuzzing" in README.md)
#   setup.sh package build, then make the Debian package build/orvalund-view_VERSION_ARCH.deb
#   setup.sh web     the web build in build-web/ (orvalund.js, orvalund.wasm, orvalund.data, orvalund.single.js),
#                    the npm package orvalund-vr-VERSION.tgz and the browser extension (extension/)
#   setup.sh serve   web, then serve examples/ with the web build on 127.0.0.1
# Run as root or with sudo; every step can be repeated.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc 2>/dev/null || echo 2)

PACKAGES=(
  build-essential cmake pkg-config git
  libturbojpeg0-dev libtiff-dev libpixman-1-dev libgtk-3-dev libcurl4-openssl-dev libpng-dev zlib1g-dev
  libx11-dev libxrandr-dev libegl-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  librsvg2-common    # the SVG image loader: the GTK theme draws its check marks from SVG files
  libfreetype-dev libfontconfig-dev fonts-urw-base35
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool ffmpeg python3
  strace xdg-utils desktop-file-utils file   # the install test: files opened, opening by MIME type
  openbox            # the window tests run a window manager on a display of their own
  clang libclang-rt-14-dev    # libFuzzer and the sanitizer runtimes of the fuzz build
)

# The web build: Emscripten, its tools' Node modules, the GL layer's DXT compressor, the script's
# minifier, and the browsers the tests drive (Firefox with a window on a private Xvfb; WebKitGTK's
# MiniBrowser through its WebDriver, likewise).
WEB_PACKAGES=(emscripten nodejs libstb-dev node-terser chromium firefox-esr webkit2gtk-driver xvfb dpkg-dev)

deps() {
  install_packages "${PACKAGES[@]}"
}

install_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

build() {
  deps
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$JOBS"
}

web() {
  install_packages "${WEB_PACKAGES[@]}"
  # Debian's npm, unless the installed Node.js brings its own.
  command -v npm >/dev/null || install_packages npm
  # Emscripten's tools want the system python3 and Debian's Node modules (acorn).
  export PATH=/usr/bin:$PATH NODE_PATH=/usr/share/nodejs
  bash scripts/web_deps.sh build-web-deps > build-web-deps.log 2>&1 || { tail -n 30 build-web-deps.log; exit 1; }
  emcmake cmake -S Web -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-web -j"$JOBS"
  # The example page beside the build, as a web server shows it.
  mkdir -p build-web/site
  for f in examples/*; do ln -sfn "../../$f" build-web/site/; done
  for f in orvalund.js orvalund.wasm orvalund.data orvalund.single.js; do ln -sfn "../$f" build-web/site/; done
}

serve() {
  web
  local port=${PORT:-8080}
  echo "serving the examples at http://127.0.0.1:$port/ (Ctrl-C ends)"
  python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port"
}

web_test() {
  web
  (cd tests/web && npm install --no-audit --no-fund --silent)
  node tests/web/run.mjs
  # WebKitGTK wherever its WebDriver is there (webkit.mjs says so itself where it is not).
  if command -v WebKitWebDriver >/dev/null; then node tests/web/webkit.mjs; fi
  node tests/web/dist.mjs
  bash tests/web/gl/run.sh
}

run() {
  build
  build/orvalund-view --snapshot snapshot.png examples/room.mov
  echo "snapshot written to $(pwd)/snapshot.png"
}

test_all() {
  build
  (cd build && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$JOBS")
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DORVALUND_BENCH=OFF >/dev/null
  cmake --build build-sanitize -j"$JOBS"
  (cd build-sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$(pwd)/../scripts/lsan.supp:print_suppressions=0" \
     xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$JOBS")
  web_test
  fuzz
}

# The fuzz targets, a short fixed run of each on its seeds, and every reproducer.
fuzz() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALUND_FUZZ=ON \
    -DORVALUND_TESTS=OFF -DORVALUND_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j"$JOBS"
  fuzz/run.sh build-fuzz 5000
  fuzz/check_hang.sh build-fuzz
}

package() {
  build
  (cd build && cpack -G DEB)
}

case "${1:-}" in
  deps) deps ;;
  build) build ;;
  run) run ;;
  test) test_all ;;
  fuzz) deps; fuzz ;;
  package) package ;;
  web) web ;;
  serve) serve ;;
  *) echo "usage: $0 deps|build|run|test|fuzz|package|web|serve" >&2; exit 2 ;;
esac
