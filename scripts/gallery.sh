#!/usr/bin/env bash
# Renders every control in its main states to build/gallery/ (one PNG each, plus gallery.png with
# all of them labelled) for a person to review. Builds in build/ when it is configured, else in
# build-release; KXP_GALLERY_BUILD=<folder> uses that configured build folder and writes to
# <folder>/gallery instead.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

out=$top/build/gallery
if [[ -n "${KXP_GALLERY_BUILD:-}" ]]; then
  build=$(cd "$KXP_GALLERY_BUILD" && pwd)
  out=$build/gallery
elif [[ -f "$top/build/CMakeCache.txt" ]]; then
  build=$top/build
else
  build=$top/build-release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKXP_SANITIZE=OFF -DKXP_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$build" --target kxp-gallery -j"$(nproc)"

mkdir -p "$out"
KXP_BUNDLE_DIR=$build/bundles QT_QPA_PLATFORM=offscreen "$build/tests/ui/gallery/kxp-gallery" "$out"
echo "gallery: $(ls "$out"/*.png | wc -l) images in $out"
