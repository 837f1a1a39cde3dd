#!/usr/bin/env bash
# Fresh machine to running program: install the packages, build, and run the
# program on the sample model shipped in samples/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
if [ "$#" -eq 0 ]; then
  set -- --info samples/block_with_hole.stl
fi
./build/src/launcher/quorvane-tessaly "$@"
