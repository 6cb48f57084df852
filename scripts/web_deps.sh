#!/usr/bin/env bash
# Builds zlib, libtiff (with its deflate codec over that zlib) and pixman for the web from
# Debian's source packages (upstream tarballs of the versions Debian ships) into PREFIX, with
# Emscripten. Nothing is redone once built.
#   web_deps.sh PREFIX-PARENT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(realpath -m "$1")
prefix=$top/prefix
# What the libraries are built with; a prefix built otherwise is built again.
config="zlib-Oz-nogzip tiff-deflate-only-read-only-$(cksum < "$here/tiff-read-only.patch" | cut -d' ' -f1)-MinSizeRel pixman"
[ -f "$prefix/lib/libz.a" ] && [ -f "$prefix/lib/libtiff.a" ] && [ -f "$prefix/lib/libpixman-1.a" ] &&
  [ "$(cat "$prefix/config" 2>/dev/null)" = "$config" ] && exit 0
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
(cd tiff && patch -s -p1 < "$here/tiff-read-only.patch")
tar xf "$pixman" -C pixman --strip-components=1
jobs=$(nproc 2>/dev/null || echo 2)

# zlib: the static library only (compressed movie headers, deflate-compressed TIFFs), built for
# size: the page downloads it before its first frame. Both are zlib streams, never gzip ones (the
# browser undoes a gzip'd answer itself): without gzip, inflate needs no CRC-32 and its tables.
(cd zlib && CFLAGS="-Oz -DNO_GZIP" emconfigure ./configure --static --prefix="$prefix" >/dev/null &&
   emmake make -j"$jobs" libz.a >/dev/null && emmake make install >/dev/null)

# libtiff: deflate over the zlib above, the one codec of the interface images; the others
# (CCITT fax, PackBits, LZW, ThunderScan, NeXT, LogLuv, MDI) would only add to the download.
# Built for size too: it decodes ten small images a pane. It only reads here, so it is built to
# (tiff-read-only.patch): its writers would only add to the download as well.
(cd tiff && emcmake cmake -S . -B b -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_C_FLAGS=-DTIFF_READ_ONLY -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
   -DSIZEOF_SIZE_T=4 \
   -Dzlib=ON -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" -Djpeg=OFF -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF \
   -Dpixarlog=OFF -Dold-jpeg=OFF -Dccitt=OFF -Dpackbits=OFF -Dlzw=OFF -Dthunder=OFF -Dnext=OFF -Dlogluv=OFF -Dmdi=OFF \
   -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
   -Dtiff-docs=OFF >/dev/null && cmake --build b -j"$jobs" >/dev/null && cmake --install b >/dev/null)

# pixman: its portable C paths (no SIMD of any kind in WebAssembly here).
(cd pixman && emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$prefix" \
   --disable-shared --enable-static --disable-openmp --disable-loongson-mmi --disable-mmx --disable-sse2 \
   --disable-ssse3 --disable-vmx --disable-arm-simd --disable-arm-neon --disable-arm-a64-neon \
   --disable-arm-iwmmxt --disable-mips-dspr2 --disable-gcc-inline-asm --disable-libpng --disable-gtk \
   --disable-timers >/dev/null && emmake make -C pixman -j"$jobs" >/dev/null && emmake make -C pixman install >/dev/null)
echo "$config" > "$prefix/config"
