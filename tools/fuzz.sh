#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds (default 60),
# all at once. Crashing inputs kept in fuzz/regressions/<target>/ are replayed first.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESTREL_FUZZ=ON
cmake --build build-fuzz -j "$(nproc)"

pids=()
for target in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$target" | sed 's/^fuzz_//')
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds+=("fuzz/corpus/$name")
  if [ -d "fuzz/regressions/$name" ]; then
    "$target" fuzz/regressions/$name/* >/dev/null 2>&1 || { echo "regression input of $name fails"; exit 1; }
  fi
  ( "$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="build-fuzz/$name-" "$corpus" "${seeds[@]}" > "build-fuzz/$name.log" 2>&1 \
      && echo "fuzz $name: $(grep -E '^#[0-9]+.*DONE' "build-fuzz/$name.log" | tail -1)" \
      || { echo "fuzz $name FAILED:"; tail -40 "build-fuzz/$name.log"; exit 1; } ) &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
