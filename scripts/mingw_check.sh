#!/usr/bin/env bash
# Compile check of the Windows backend on this Linux machine. Its COM and Windows Runtime
# part (every file of src/core/platform/windows that includes no Qt header) is compiled
# with the MinGW cross compiler and linked into a throw-away DLL against the libraries the
# build names, so missing declarations and missing symbols both show. The Qt glue files
# there use nothing of Windows themselves; they are checked with the host compiler.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cross=x86_64-w64-mingw32-g++-posix
if ! command -v "$cross" >/dev/null 2>&1; then
  echo "mingw_check: $cross is not installed; Windows compile check skipped"
  exit 0
fi

src_dir=$repo/src/core/platform/windows
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -Wall -Wextra -Werror -I"$repo/src/core")
objects=()
for src in "$src_dir"/*.cpp; do
  name=$(basename "$src" .cpp)
  if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$src"; then
    # shellcheck disable=SC2046
    g++ "${flags[@]}" -fPIC -fsyntax-only $(pkg-config --cflags Qt6Core Qt6Gui) "$src"
    echo "mingw_check: $name.cpp (Qt glue, host compiler) ok"
  else
    "$cross" "${flags[@]}" -c "$src" -o "$work/$name.o"
    objects+=("$work/$name.o")
    echo "mingw_check: $name.cpp (MinGW) ok"
  fi
done
if [ ${#objects[@]} -gt 0 ]; then
  "$cross" -shared -o "$work/check.dll" "${objects[@]}" -lole32 -luuid -lpropsys -lshlwapi -lruntimeobject
  echo "mingw_check: linked ${#objects[@]} object(s) for Windows"
fi

# Core files with a Windows branch of their own and no Qt: compiled for Windows too.
# SQLite's header is plain C, the same on every system: the host's copy serves.
mkdir -p "$work/include"
cp /usr/include/sqlite3.h "$work/include/"
for src in page_memory.cpp store/socket_wait.cpp store/sqlite_memory.cpp store/sqlite_writeback.cpp; do
  "$cross" "${flags[@]}" -I"$repo/src/core/store" -isystem "$work/include" -fsyntax-only "$repo/src/core/$src"
  echo "mingw_check: $src (MinGW) ok"
done
