#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev clang-format clang-tidy
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libboost-dev libboost-filesystem-dev libboost-log-dev libboost-thread-dev
  libboost-locale-dev libboost-iostreams-dev libboost-regex-dev
  libboost-program-options-dev libboost-nowide-dev libboost-date-time-dev
  libboost-system-dev
  libtbb-dev libeigen3-dev libpng-dev zlib1g-dev libqhull-dev
  libcgal-dev libgmp-dev libmpfr-dev
  libfast-float-dev libqoi-dev libcereal-dev nlohmann-json3-dev
  libexpat1-dev libminizip-dev libnlopt-dev libssl-dev
  libglu1-mesa-dev libegl-dev
  libnoise-dev  # coherent noise of fuzzy skin
  # test oracles and real-world inputs
  libgeos-dev openscad-testing-data
  assimp-utils  # the assimp command reads the OBJ files we write
  printrun-common  # gcoder.py, the G-code oracle (run with /usr/bin/python3)
  # comma-decimal locale for locale tests
  locales
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locale tests run under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
