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
  # The program loads its library with dlopen; the sanitizer's tracking of
  # that library's thread-local blocks records nonsense ranges on Debian 12,
  # and the leak check at exit then crashes scanning them.
  (cd build-asan && ASAN_OPTIONS="${ASAN_OPTIONS:-intercept_tls_get_addr=0}" \
     ctest --output-on-failure --parallel "$(nproc)" --timeout 1800)
fi
