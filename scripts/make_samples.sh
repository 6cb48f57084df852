#!/usr/bin/env bash
# Makes the bundled sample panoramas in examples/ from one CC0 photograph shipped by Debian:
#   sample_equirect.jpg  the equirectangular panorama, 1024 x 512
#   sample.mov           the same scene as a cubic movie: six 512 x 512 faces, one sample per chunk
#   sample_thumb.jpg     a 256 x 128 thumbnail of the panorama
# Usage: scripts/make_samples.sh [BUILD_DIR]   (default build; make_cubic_movie is built there if
# missing). Needs root or sudo only to install what is missing; running it again gives the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${1:-build}

SOURCE=/usr/share/blender/datafiles/studiolights/world/interior.exr
FACE=512
QUALITY=90

need=()
[ -e "$SOURCE" ] || need+=(blender-data)
command -v nona >/dev/null || need+=(hugin-tools)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v convert >/dev/null || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

TOOL="$BUILD_DIR/tools/make_cubic_movie"
if [ ! -x "$TOOL" ]; then
  cmake -S . -B "$BUILD_DIR" >/dev/null
  cmake --build "$BUILD_DIR" --target make_cubic_movie
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The source is linear-light HDR; the sRGB transfer curve alone gives a natural exposure for this
# interior (the window stays bright, the room readable).
ffmpeg -v error -y -apply_trc iec61966_2_1 -i "$SOURCE" -pix_fmt rgb24 "$WORK/equirect.tif"
read -r W H < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$WORK/equirect.tif" | tr ',' ' ')

# Faces: front, right, back, left, top, bottom. nona turns the input sphere, so each face's yaw and
# pitch are the opposite of the direction it looks in: the right face (looking 90 degrees to the
# right) takes yaw -90, the top face (looking up) pitch -90. Looking up or down from the front keeps
# the top face's bottom edge and the bottom face's top edge against the front face.
faces=("0 0" "-90 0" "180 0" "90 0" "0 -90" "0 90")
for i in 0 1 2 3 4 5; do
  read -r yaw pitch <<<"${faces[$i]}"
  cat >"$WORK/face$i.pto" <<EOF
p f0 w$FACE h$FACE v90 E0 R0 n"TIFF_m c:NONE"
m i0
i w$W h$H f4 v360 y$yaw p$pitch r0 n"$WORK/equirect.tif"
EOF
  # Float output: nona dithers 8- and 16-bit output randomly, which would change the files each run.
  nona -p FLOAT -o "$WORK/face$i-" "$WORK/face$i.pto" >/dev/null
  convert "$WORK"/face$i-*.tif -alpha off -strip -sampling-factor 2x2 -quality $QUALITY "$WORK/face$i.jpg"
done

mkdir -p examples
convert "$WORK/equirect.tif" -strip -sampling-factor 2x2 -quality $QUALITY examples/sample_equirect.jpg
convert "$WORK/equirect.tif" -filter Lanczos -resize 256x128! -strip -quality 90 examples/sample_thumb.jpg
"$TOOL" -o examples/sample.mov "$WORK"/face{0,1,2,3,4,5}.jpg

ls -l examples/sample.mov examples/sample_equirect.jpg examples/sample_thumb.jpg
echo "samples written to $ROOT/examples"
