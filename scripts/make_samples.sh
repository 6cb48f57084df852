#!/usr/bin/env bash
# Makes the bundled sample panoramas in examples/.
#
# The rendered courtyard (examples/scene/room.pov, our own scene, drawn by POV-Ray):
#   room.mov             a cubic movie of six 2048 x 2048 faces, one sample per chunk
#   room_tiled.mov       the same view as 3 x 3 tiles of 683 x 683 per face (faces rendered at 2049)
#   room_equirect.jpg    the equirectangular panorama, 4096 x 2048, straight ahead three quarters
#                        of the way across (where the sphere's pan 0 looks)
#   room_thumb.jpg       a 256 x 128 thumbnail of it
# Rendering 13 views of 4 to 8 million pixels each, anti-aliased, took 34 s with 6 threads on a
# shared 15-core build machine; the rest takes a few seconds (the photograph some 12 s).
#
# The photograph (one CC0 image shipped by Debian):
#   sample_equirect.jpg  the equirectangular panorama, 1024 x 512
#   sample.mov           the same scene as a cubic movie: six 512 x 512 faces, one sample per chunk
#   sample_thumb.jpg     a 256 x 128 thumbnail of the panorama
#
# Usage: scripts/make_samples.sh [room|photo|all] [BUILD_DIR]   (default all, build;
# make_cubic_movie is built there if missing). Needs root or sudo only to install what is
# missing; running it again gives the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
WHICH=${1:-all}
BUILD_DIR=${2:-build}
case "$WHICH" in room | photo | all) ;; *) echo "usage: $0 [room|photo|all] [BUILD_DIR]" >&2; exit 2 ;; esac

THREADS=6                       # the machines these run on are shared
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
need=()
installed ffmpeg || need+=(ffmpeg)
installed imagemagick || need+=(imagemagick)
if [ "$WHICH" != photo ]; then
  installed povray || need+=(povray)
  [ -e "$FONT" ] || need+=(fonts-dejavu-core)
fi
if [ "$WHICH" != room ]; then
  installed blender-data || need+=(blender-data)
  installed hugin-tools || need+=(hugin-tools)
fi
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
TOOL=$(cd "$(dirname "$TOOL")" && pwd)/$(basename "$TOOL")

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p examples

# ImageMagick's own convert, whatever else is first on the path.
CONVERT=/usr/bin/convert
jpeg() {  # jpeg IN OUT QUALITY SAMPLING [more options]
  local in=$1 out=$2 q=$3 sampling=$4
  shift 4
  "$CONVERT" "$in" "$@" -strip -sampling-factor "$sampling" -quality "$q" "$out"
}

make_room() {
  # Full-resolution colour (4:4:4): the signs' coloured marks and letters keep sharp edges.
  local face=2048 tiled_face=2049 tile=683 quality=95 sampling=1x1
  # POV-Ray only reads files from the folders its configuration permits: the scene and the font
  # are copied into the work folder (below /tmp, which it may read and write).
  mkdir -p "$WORK/room"
  cp examples/scene/room.pov "$FONT" "$WORK/room/"
  render() {  # render VIEW WIDTH HEIGHT OUT.png
    (cd "$WORK/room" && povray -D -V +WT$THREADS +W"$2" +H"$3" +A0.3 +AM2 +R3 -J +FN8 \
       Declare=View="$1" +O"$4" room.pov >povray.log 2>&1) || {
      cat "$WORK/room/povray.log" >&2
      echo "make_samples.sh: POV-Ray failed on view $1" >&2
      exit 1
    }
  }
  local start=$SECONDS
  for v in 0 1 2 3 4 5; do
    render $v $face $face "face$v.png"
    render $v $tiled_face $tiled_face "tiled$v.png"
  done
  render 6 4096 2048 equirect.png
  echo "rendered the courtyard in $((SECONDS - start)) s"

  local faces=() tiles=()
  for v in 0 1 2 3 4 5; do
    jpeg "$WORK/room/face$v.png" "$WORK/room/face$v.jpg" $quality $sampling
    faces+=("$WORK/room/face$v.jpg")
    # Row by row: the crop's offsets are named so that the order is the grid's.
    "$CONVERT" "$WORK/room/tiled$v.png" -crop ${tile}x${tile} +repage "$WORK/room/tile$v-%d.png"
    for t in 0 1 2 3 4 5 6 7 8; do
      jpeg "$WORK/room/tile$v-$t.png" "$WORK/room/tile$v-$t.jpg" $quality $sampling
      tiles+=("$WORK/room/tile$v-$t.jpg")
    done
  done
  "$TOOL" -o examples/room.mov "${faces[@]}"
  "$TOOL" --tiles 3 -o examples/room_tiled.mov "${tiles[@]}"
  jpeg "$WORK/room/equirect.png" examples/room_equirect.jpg $quality $sampling
  jpeg "$WORK/room/equirect.png" examples/room_thumb.jpg 90 $sampling -filter Lanczos -resize 256x128!
  ls -l examples/room.mov examples/room_tiled.mov examples/room_equirect.jpg examples/room_thumb.jpg
}

make_photo() {
  local source=/usr/share/blender/datafiles/studiolights/world/interior.exr face=512 quality=90
  # The source is linear-light HDR; the sRGB transfer curve alone gives a natural exposure for
  # this interior (the window stays bright, the room readable).
  ffmpeg -v error -y -apply_trc iec61966_2_1 -i "$source" -pix_fmt rgb24 "$WORK/equirect.tif"
  local w h
  read -r w h < <(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$WORK/equirect.tif" | tr ',' ' ')

  # Faces: front, right, back, left, top, bottom. nona turns the input sphere, so each face's yaw
  # and pitch are the opposite of the direction it looks in: the right face (looking 90 degrees
  # to the right) takes yaw -90, the top face (looking up) pitch -90. Looking up or down from the
  # front keeps the top face's bottom edge and the bottom face's top edge against the front face.
  local faces=("0 0" "-90 0" "180 0" "90 0" "0 -90" "0 90") i yaw pitch
  for i in 0 1 2 3 4 5; do
    read -r yaw pitch <<<"${faces[$i]}"
    cat >"$WORK/face$i.pto" <<EOF
p f0 w$face h$face v90 E0 R0 n"TIFF_m c:NONE"
m i0
i w$w h$h f4 v360 y$yaw p$pitch r0 n"$WORK/equirect.tif"
EOF
    # Float output: nona dithers 8- and 16-bit output randomly, which would change the files
    # each run.
    nona -p FLOAT -o "$WORK/face$i-" "$WORK/face$i.pto" >/dev/null
    jpeg "$(echo "$WORK"/face$i-*.tif)" "$WORK/face$i.jpg" $quality 2x2 -alpha off
  done

  jpeg "$WORK/equirect.tif" examples/sample_equirect.jpg $quality 2x2
  "$CONVERT" "$WORK/equirect.tif" -filter Lanczos -resize 256x128! -strip -quality 90 examples/sample_thumb.jpg
  "$TOOL" -o examples/sample.mov "$WORK"/face{0,1,2,3,4,5}.jpg
  ls -l examples/sample.mov examples/sample_equirect.jpg examples/sample_thumb.jpg
}

[ "$WHICH" = photo ] || make_room
[ "$WHICH" = room ] || make_photo
echo "examples/ holds $(du -sh --apparent-size examples | cut -f1)"
echo "samples written to $ROOT/examples"
