#!/usr/bin/env bash
# Renders every control in its main states to build/gallery/ (one PNG each, plus gallery.png with
# all of them labelled) for a person to review. Builds in build/ when it is configured, else in
# build-release.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

if [[ -f "$top/build/CMakeCache.txt" ]]; then
  build=$top/build
else
  build=$top/build-release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKXP_SANITIZE=OFF -DKXP_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" --target kxp-gallery -j"$(nproc)"

out=$top/build/gallery
mkdir -p "$out"
KXP_BUNDLE_DIR=$build/bundles QT_QPA_PLATFORM=offscreen "$build/tests/ui/gallery/kxp-gallery" "$out"
echo "gallery: $(ls "$out"/*.png | wc -l) images in $out"
