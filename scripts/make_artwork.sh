#!/usr/bin/env bash
# Renders the ten interface images in Resources/ from their vector sources in Resources/art/:
# 8-bit RGBA TIFFs with straight (unassociated) alpha, LZW-compressed, no metadata, so that the
# same sources always give the same files. Installs the renderer and ImageMagick when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
command -v convert >/dev/null || need+=(imagemagick)
fc-list | grep -q 'URW Gothic' || need+=(fonts-urw-base35)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

IMAGES=(ui_bar zoomin_off zoomin_on zoomout_off zoomout_on minimize maximize logo prefs_off prefs_on)
for name in "${IMAGES[@]}"; do
  rsvg-convert --format png -o "$WORK/$name.png" "Resources/art/$name.svg"
  convert "$WORK/$name.png" -strip -alpha set -depth 8 -type TrueColorAlpha \
    -define tiff:alpha=unassociated -compress lzw "Resources/$name.tif"
  printf '%-16s %s\n' "$name.tif" "$(identify -format '%w x %h, %[channels]' "Resources/$name.tif")"
done
