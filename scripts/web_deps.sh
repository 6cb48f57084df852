#!/usr/bin/env bash
# Builds zlib, libtiff (with its deflate codec over that zlib) and pixman for the web from
# Debian's source packages (upstream tarballs of the versions Debian ships) into PREFIX, with
# Emscripten. Nothing is redone once built.
#   web_deps.sh PREFIX-PARENT
set -euo pipefail
top=$(realpath -m "$1")
prefix=$top/prefix
[ -f "$prefix/lib/libz.a" ] && [ -f "$prefix/lib/libtiff.a" ] && [ -f "$prefix/lib/libpixman-1.a" ] && exit 0
mkdir -p "$top/src"
cd "$top/src"
# Source packages come from the deb-src twin of the system's own archive entries.
if ! apt-get source --print-uris tiff >/dev/null 2>&1; then
  for f in /etc/apt/sources.list.d/debian.sources; do
    [ -f "$f" ] && sed 's/^Types: deb$/Types: deb-src/' "$f" > /etc/apt/sources.list.d/orvalund-src.sources
  done
  apt-get update -qq
fi
# Only the upstream tarballs are used; Debian's patch sets may be missing from a mirror.
apt-get source --download-only zlib tiff pixman >/dev/null 2>&1 || true
zlib=$(ls zlib_*.orig.tar.* | head -n1)
tiff=$(ls tiff_*.orig.tar.* | head -n1)
pixman=$(ls pixman_*.orig.tar.* | head -n1)
rm -rf zlib tiff pixman && mkdir zlib tiff pixman
tar xf "$zlib" -C zlib --strip-components=1
tar xf "$tiff" -C tiff --strip-components=1
tar xf "$pixman" -C pixman --strip-components=1
jobs=$(nproc 2>/dev/null || echo 2)

# zlib: the static library only (compressed movie headers, deflate-compressed TIFFs).
(cd zlib && emconfigure ./configure --static --prefix="$prefix" >/dev/null && emmake make -j"$jobs" libz.a >/dev/null &&
   emmake make install >/dev/null)

# libtiff: the built-in codecs (the interface images are LZW) and deflate over the zlib above.
(cd tiff && emcmake cmake -S . -B b -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
   -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4 \
   -Dzlib=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" -Djpeg=OFF -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF \
   -Dpixarlog=OFF -Dold-jpeg=OFF -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
   -Dtiff-docs=OFF >/dev/null && cmake --build b -j"$jobs" >/dev/null && cmake --install b >/dev/null)

# pixman: its portable C paths (no SIMD of any kind in WebAssembly here).
(cd pixman && emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$prefix" \
   --disable-shared --enable-static --disable-openmp --disable-loongson-mmi --disable-mmx --disable-sse2 \
   --disable-ssse3 --disable-vmx --disable-arm-simd --disable-arm-neon --disable-arm-a64-neon \
   --disable-arm-iwmmxt --disable-mips-dspr2 --disable-gcc-inline-asm --disable-libpng --disable-gtk \
   --disable-timers >/dev/null && emmake make -C pixman -j"$jobs" >/dev/null && emmake make -C pixman install >/dev/null)
