#!/usr/bin/env bash
# Installs what is needed (the tests' tools and peers too), builds, and runs every test: the
# normal build, the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and
# each fuzz target for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

bash tools/install-deps.sh --test

# Every option is named: a folder configured before (tools/run.sh builds build/ without the
# tests) keeps its cached values otherwise. A run that finds no test fails.
echo "== build and test"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_TESTS=ON -DVESTREL_BENCH=ON -DVESTREL_SANITIZE=OFF
cmake --build build -j "$JOBS"
ctest --test-dir build --output-on-failure --no-tests=error -j "$JOBS"

echo "== build and test under ASan + UBSan"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVESTREL_TESTS=ON -DVESTREL_BENCH=OFF -DVESTREL_SANITIZE=ON
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$JOBS"

echo "== fuzz"
bash tools/fuzz.sh "${FUZZ_SECONDS:-60}"
