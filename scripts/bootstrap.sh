#!/usr/bin/env bash
# Fresh machine to running program: install the packages, build, and slice the
# bed-centred sample model with the generic presets into out/plate_1.gcode.
# Arguments, when given, go to the program instead.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
program=./build/src/launcher/quorvane-tessaly
if [ "$#" -gt 0 ]; then
  exec "$program" "$@"
fi
profiles=resources/profiles/DVK
"$program" --slice 0 --arrange=0 --outputdir out \
  --load-settings "$profiles/machine_full/Quorvane Generic 200x200 0.4 nozzle.json;$profiles/process_full/Quorvane 0.20mm Standard @Generic 200x200.json" \
  --load-filaments "$profiles/filament_full/Quorvane Generic PLA.json" \
  samples/block_with_hole_centred.stl
grep -E '^; (estimated printing time \(normal mode\)|filament used \[(mm|g)\])' out/plate_1.gcode
