#!/usr/bin/env bash
# Renders the ten interface images in Resources/ from their vector sources in Resources/art/, at
# the largest size the plug-in draws each (a controller unit W of at most 200 pixels: the logo
# 2.5 x 1.3 W wide, the bar 2 W, the buttons 0.19 W): 8-bit RGBA TIFFs with straight
# (unassociated) alpha in one strip, deflate-compressed by zopfli with or without horizontal
# differencing, whichever is smaller (scripts/pack_tiff.py), no metadata, so that the same sources
# always give the same files. Installs the renderer, ImageMagick and zopfli when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v rsvg-convert >/dev/null || need+=(librsvg2-bin)
command -v convert >/dev/null || need+=(imagemagick)
command -v zopfli >/dev/null || need+=(zopfli)
fc-list | grep -q 'URW Gothic' || need+=(fonts-urw-base35)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# name and drawn size
IMAGES=(ui_bar:400x50 zoomin_off:38x38 zoomin_on:38x38 zoomout_off:38x38 zoomout_on:38x38 minimize:38x38
        maximize:38x38 logo:650x325 prefs_off:38x38 prefs_on:38x38)
for entry in "${IMAGES[@]}"; do
  name=${entry%%:*} size=${entry#*:}
  rsvg-convert --format png -w "${size%x*}" -h "${size#*x}" -o "$WORK/$name.png" "Resources/art/$name.svg"
  convert "$WORK/$name.png" -alpha set -depth 8 "rgba:$WORK/$name.rgba"
  python3 scripts/pack_tiff.py "${size%x*}" "${size#*x}" "$WORK/$name.rgba" "Resources/$name.tif"
  printf '%-16s %s\n' "$name.tif" "$(identify -format '%w x %h, %[channels]' "Resources/$name.tif")"
done
