#!/usr/bin/env bash
# Installs what building and running need, builds Vestrel and starts it. Run as root, or as
# a user who may use sudo: sudo then only installs the packages and gives the program its
# capture capabilities, and the window runs as that user.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_TESTS=OFF -DVESTREL_BENCH=OFF
cmake --build build -j "$(nproc)" --target vestrel
if [ "$(id -u)" -ne 0 ]; then
  # Each build writes a new file, which comes without the capabilities.
  sudo setcap cap_net_raw,cap_net_admin+ep build/app/vestrel ||
    echo "run.sh: the program could not be given its capture capabilities; capture will not start" >&2
fi
exec build/app/vestrel
