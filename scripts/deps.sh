#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; asks apt only for what is missing.
# Usage: scripts/deps.sh [run|test]
set -euo pipefail
mode=${1:-test}
pkgs=(cmake ninja-build g++ pkg-config ccache
      qt6-base-dev qt6-svg-dev qt6-image-formats-plugins qt6-translations-l10n libqcustomplot-dev libqcustomplot2.1-qt6
      libsqlite3-dev libpq-dev libsqlitecpp-dev rapidjson-dev libzip-dev libfmt-dev
      libgtest-dev libgmock-dev libbenchmark-dev
      fonts-dejavu-core fonts-liberation2 dbus)
if [ "$mode" = test ]; then
  pkgs+=(postgresql clang libclang-rt-14-dev poppler-utils python3-docx g++-mingw-w64-x86-64-posix
         dpkg-dev file lintian desktop-file-utils appstream man-db bash-completion)
fi
missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
