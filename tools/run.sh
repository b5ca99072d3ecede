#!/usr/bin/env bash
# Installs what is needed, builds Vestrel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_TESTS=OFF -DVESTREL_BENCH=OFF
cmake --build build -j "$(nproc)" --target vestrel
exec build/app/vestrel
