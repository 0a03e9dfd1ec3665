#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/fuzz_<name>.cpp) with clang in build-fuzz
# and runs each for FUZZ_SECONDS seconds (default 30). Fails on any crash, leak,
# sanitizer report or timeout. Usage: scripts/fuzz.sh [name ...]  (e.g. txt inf)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${FUZZ_SECONDS:-30}
build="$repo/build-fuzz"

cmake -S "$repo/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in "$repo"/fuzz/fuzz_*.cpp; do
    base=$(basename "$src" .cpp)
    names+=("${base#fuzz_}")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
failed=()
for name in "${names[@]}"; do
  target="$build/fuzz_$name"
  # New inputs go to the build tree; the checked-in seeds are only read.
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  mkdir -p "$work" "$artifacts"
  seeds=()
  [ -d "$repo/fuzz/corpus/$name" ] && seeds+=("$repo/fuzz/corpus/$name")
  echo "== fuzz_$name: ${seconds} s"
  log="$build/fuzz_$name.log"
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$work" "${seeds[@]}" >"$log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "$log" || true
  else
    echo "fuzz_$name FAILED; log: $log, inputs: $artifacts"
    tail -n 40 "$log"
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]}"
  exit 1
fi
echo "All fuzz targets ran clean."
