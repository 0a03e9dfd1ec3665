#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$repo/scripts/deps.sh" test
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build"
cd "$repo/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
# The Debian package, built from this build tree and checked unpacked into a temporary root.
"$repo/scripts/package.sh" "$repo/build"
"$repo/scripts/package_check.sh" "$repo/build"
# The Windows backend cannot run here; it is compiled and linked with MinGW.
"$repo/scripts/mingw_check.sh"
# The parsers under libFuzzer with address and undefined-behaviour sanitizers.
FUZZ_SECONDS=${FUZZ_SECONDS:-30} "$repo/scripts/fuzz.sh"
