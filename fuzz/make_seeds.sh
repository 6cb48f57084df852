#!/usr/bin/env bash
# Makes the seed corpus of every fuzz target: make_seeds.sh MAKE_CUBIC_MOVIE OUT_DIR RESOURCES
set -euo pipefail
tool=$1 out=$2 resources=$3
rm -rf "$out"
mkdir -p "$out"/{fuzz_atoms,fuzz_movie_load,fuzz_equirect_load,fuzz_tiff_sprite,fuzz_prefs_load}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# Faces: small JPEGs, a few bytes each, so that the fuzzer spends its time in the structure.
ff -f lavfi -i testsrc=size=16x16:rate=1 -frames:v 24 -q:v 8 "$work/face%02d.jpg"
faces=("$work"/face0{1..6}.jpg)
tiles=("$work"/face{01..24}.jpg)
"$tool" -o "$out/fuzz_movie_load/untiled.mov" "${faces[@]}"
"$tool" --samples-per-chunk 4 --pano-track before --second-video-track -o "$out/fuzz_movie_load/chunks.mov" "${faces[@]}"
"$tool" --tiles 2 --pano-track none -o "$out/fuzz_movie_load/tiled.mov" "${tiles[@]}"
ff -f lavfi -i color=red:size=16x16 -frames:v 6 -c:v mjpeg "$out/fuzz_movie_load/writer.mov"
# As the web flatteners wrote them: a compressed header, 64-bit offsets and sizes.
here=$(dirname "$0")
python3 "$here/rewrite_seed.py" "$out/fuzz_movie_load/chunks.mov" "$out/fuzz_movie_load/compressed.mov" --compress
python3 "$here/rewrite_seed.py" "$out/fuzz_movie_load/tiled.mov" "$out/fuzz_movie_load/wide.mov" --co64 --large-mdat
python3 "$here/rewrite_seed.py" "$out/fuzz_movie_load/untiled.mov" "$out/fuzz_movie_load/flattened.mov" --co64 \
  --large-mdat --compress
cp "$out"/fuzz_movie_load/*.mov "$out/fuzz_atoms/"

# Equirectangular images: baseline, progressive, greyscale.
ff -f lavfi -i testsrc=size=64x32 -frames:v 1 -q:v 8 "$out/fuzz_equirect_load/baseline.jpg"
ff -f lavfi -i testsrc=size=32x16 -frames:v 1 -pix_fmt gray -q:v 8 "$out/fuzz_equirect_load/grey.jpg"
cp "$work/face01.jpg" "$out/fuzz_equirect_load/square.jpg"

# Interface images: uncompressed, PackBits, LZW and Deflate, with and without alpha.
for c in raw packbits lzw deflate; do
  ff -f lavfi -i testsrc=size=8x8 -frames:v 1 -pix_fmt rgba -compression_algo $c "$out/fuzz_tiff_sprite/rgba_$c.tif"
done
ff -f lavfi -i testsrc=size=8x8 -frames:v 1 -pix_fmt rgb24 "$out/fuzz_tiff_sprite/rgb.tif"
cp "$resources/zoomin_off.tif" "$out/fuzz_tiff_sprite/"

# Preferences: the defaults, every option set, a short file and a long one.
{ printf '\003\003\000'; head -c 100 /dev/zero; } > "$out/fuzz_prefs_load/defaults"
{ printf '\001\002\001'; head -c 100 /dev/zero | tr '\000' '\007'; } > "$out/fuzz_prefs_load/options"
printf '\001\002\001' > "$out/fuzz_prefs_load/short"
head -c 200 /dev/zero | tr '\000' '\002' > "$out/fuzz_prefs_load/long"

touch "$out/.made"
