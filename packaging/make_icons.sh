#!/usr/bin/env bash
# Renders the application icon from orvalund-view.svg into the hicolor PNG sizes in icons/.
# The PNGs are committed, so a build needs no SVG renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v rsvg-convert >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends librsvg2-bin
fi
mkdir -p icons
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --format png -w "$size" -h "$size" -o "icons/orvalund-view-$size.png" orvalund-view.svg
done
ls -l icons
