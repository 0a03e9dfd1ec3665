#!/usr/bin/env bash
# Builds the Debian package build/veltrano_<version>_amd64.deb: the programs for
# /usr, their resources, desktop integration and man pages, with the dependencies
# dpkg-shlibdeps finds. Usage: scripts/package.sh [BUILD_DIR]  (default build)
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
# The prefix is compiled into the programs (where the resources are looked for last)
# and written into the menu entry; it must be the package's.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DVELTRANO_DEBIAN_LAYOUT=ON >/dev/null
cmake --build "$build" --target veltrano veltrano-cli veltrano_resources veltrano_desktop_files veltrano_debian_doc
rm -f "$build"/veltrano_*.deb
(cd "$build" && cpack -G DEB -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >/dev/null)
ls "$build"/veltrano_*.deb
