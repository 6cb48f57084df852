#!/usr/bin/env bash
# Makes the pictures the README shows, with orvalund-view headless (nothing else is needed):
#   docs/snapshot.png   what `scripts/setup.sh run` writes: the rendered cube at 800 x 600
#   docs/three_views.png  the cube, the tiled cube and the equirectangular image side by side at
#                       the same pan and tilt, 400 x 300 each
# Usage: scripts/make_docs_pictures.sh [BUILD_DIR]   (default build; built there if missing).
# The headless runs use the virtual clock, so running it again gives the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}

if [ ! -x "$BUILD_DIR/orvalund-view" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD_DIR" -j6 --target orvalund-view OrvalundVR
fi

# Default preferences, whatever the user has set.
CONFIG=$(mktemp -d)
trap 'rm -rf "$CONFIG"' EXIT
view() { XDG_CONFIG_HOME="$CONFIG" "$BUILD_DIR/orvalund-view" "$@" >/dev/null; }

mkdir -p docs
view --snapshot docs/snapshot.png examples/room.mov
# Towards the corner between the front and the right wall, with the sun: two face edges and
# the seams of the tiles cross the view.
view --snapshot docs/three_views.png --size 400x300 --param PAN=35 --param TILT=12 \
  examples/room.mov examples/room_tiled.mov examples/room_equirect.jpg
ls -l docs/snapshot.png docs/three_views.png
