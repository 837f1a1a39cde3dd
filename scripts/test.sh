#!/usr/bin/env bash
# Installs what is missing, builds, runs every test through CTest, checks the
# style of the lines changed since .ci/style-base, then builds and runs the
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
# LAMVEX_TEST_SANITIZE=0 skips the sanitizer pass (for a quick local run).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

BUILD_DIR="${BUILD_DIR:-build}" ./scripts/build.sh "$@"
(cd "${BUILD_DIR:-build}" && ctest --output-on-failure --parallel "$(nproc)" --timeout 900)

BUILD_DIR="${BUILD_DIR:-build}" ./scripts/check-style.sh

if [ "${LAMVEX_TEST_SANITIZE:-1}" != "0" ]; then
  BUILD_DIR=build-asan ./scripts/build.sh -DLAMVEX_SANITIZE=ON -DLAMVEX_BUILD_BENCH=OFF "$@"
  (cd build-asan && ctest --output-on-failure --parallel "$(nproc)" --timeout 1800)
fi
