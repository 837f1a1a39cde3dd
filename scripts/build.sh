#!/usr/bin/env bash
# Configures and builds the tree into ./build (RelWithDebInfo, Ninja, ccache).
# Extra arguments go to CMake, e.g. -DLAMVEX_SANITIZE=ON.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja "$@" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
