#!/usr/bin/env bash
# Installs what is missing, builds, and starts Veltrano in the current working
# directory (experiments.db and attachments/ are created there).
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$repo/scripts/deps.sh" run
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build" --target veltrano veltrano-cli veltrano_resources
exec "$repo/build/bin/veltrano" "$@"
