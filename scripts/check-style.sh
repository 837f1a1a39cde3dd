#!/usr/bin/env bash
# Checks the lines changed since a base commit against .clang-format and
# .clang-tidy. The base is the first argument, else the commit recorded in
# .ci/style-base (the main branch a submission started from).
# Needs a configured build folder for clang-tidy (compile_commands.json).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
BASE="${1:-$(cat .ci/style-base)}"
if ! git rev-parse --verify -q "${BASE}^{commit}" >/dev/null; then
  echo "check-style: base commit ${BASE} is not in this clone" >&2
  exit 2
fi
# The clipper keeps the names of its published interface.
PATHS=(src tests bench fuzz ':(exclude)src/core/clipping/clipper' ':(exclude)**/corpus/**')
# Fuzz entry points carry libFuzzer's names.
TIDY_PATHS=(src tests bench ':(exclude)src/core/clipping/clipper' ':(exclude)tests/support/layering')

echo "check-style: format of the lines changed since ${BASE}"
format_diff="$(git clang-format-14 --quiet --diff --extensions cpp,hpp,h,inc "$BASE" -- "${PATHS[@]}" || true)"
format_diff="$(printf '%s' "$format_diff" | grep -v -E '^(no modified files to format|clang-format did not modify any files)$' || true)"
if [ -n "$format_diff" ]; then
  printf '%s\n' "$format_diff" | head -200
  echo "check-style: run 'git clang-format-14 ${BASE}' to format the changed lines" >&2
  exit 1
fi

echo "check-style: naming and plain bugs on the lines changed since ${BASE}"
if [ ! -f "${BUILD_DIR}/compile_commands.json" ]; then
  echo "check-style: ${BUILD_DIR}/compile_commands.json is missing; configure the build first" >&2
  exit 2
fi
tidy_out="$(git diff -U0 --no-color "$BASE" -- "${TIDY_PATHS[@]}" |
  clang-tidy-diff-14.py -p1 -path "$BUILD_DIR" -iregex '.*\.(cpp|hpp)' -j "$(nproc)" -quiet 2>&1 || true)"
if printf '%s' "$tidy_out" | grep -q -E '(warning|error):'; then
  printf '%s\n' "$tidy_out" | grep -E -A3 '(warning|error):' | head -200
  echo "check-style: clang-tidy found problems on changed lines" >&2
  exit 1
fi
echo "check-style: clean"
