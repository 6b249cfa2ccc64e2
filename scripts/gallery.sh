#!/usr/bin/env bash
# Renders every screen, dialog, sheet and popup in the six interface languages
# and writes an index page beside the pictures:
#   scripts/gallery.sh [build-folder]      (default: build)
# then open <build-folder>/gallery/index.html. Exits non-zero when a picture
# is empty, a key has no translation or a text is drawn with missing glyphs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORANT_TEST_HOOKS=ON
fi
cmake --build "$build" --target gallery
out="$build/gallery"
rm -rf "$out"
VELMORANT_GALLERY_DIR="$(cd "$build" && pwd)/gallery" QT_QPA_PLATFORM=offscreen \
  "$build/bin/gallery" --gtest_brief=1
echo "pictures: $(find "$out" -name '*.png' | wc -l) in $out; open $out/index.html"
