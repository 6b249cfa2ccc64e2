#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

scripts/install-deps.sh
# With the test hooks: the settings below point it at the stand-ins.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORANT_BUILD_TESTS=OFF -DVELMORANT_TEST_HOOKS=ON
cmake --build build-release -j "$(nproc)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display. Run it under a virtual X server instead:"
  echo "  xvfb-run -a -s '-screen 0 1440x900x24' ./run.sh"
  exit 1
fi
# A local run takes the macOS tools from their stand-ins (with a private
# record folder) and runs the engines the build made.
: "${VELMORANT_STANDIN_DIR:=$(mktemp -d "${TMPDIR:-/tmp}/velmorant-run.XXXXXX")}"
export VELMORANT_STANDIN_DIR
export VELMORANT_TOOL_DIR="${VELMORANT_TOOL_DIR:-$PWD/tools/macos/bin:/usr/bin:/bin}"
export VELMORANT_ENGINE_FOLDER="${VELMORANT_ENGINE_FOLDER:-$PWD/build-release/lib/assets/macos}"
exec build-release/bin/Velmorant "$@"
