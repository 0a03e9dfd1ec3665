#!/usr/bin/env bash
# Checks the Debian package as a user's machine would get it: unpacks it into a
# temporary root (dpkg -x), runs the installed programs from there on a sample,
# validates the desktop entry, the AppStream metadata, the man pages and the
# completion, and runs lintian. Usage: scripts/package_check.sh [BUILD_DIR]
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
deb=$(ls "$build"/veltrano_*_amd64.deb)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
fail() { echo "package_check: $*" >&2; exit 1; }

dpkg -x "$deb" "$root"
for path in usr/bin/veltrano usr/bin/veltrano-cli usr/lib/x86_64-linux-gnu/veltrano/veltrano-cli-draw.so \
    usr/libexec/veltrano/veltrano-desktop \
    usr/share/veltrano/icons/experiment.png usr/share/veltrano/assets/app.ico usr/share/veltrano/fonts/DejaVuSans.ttf \
    usr/share/applications/Veltrano.desktop usr/share/metainfo/org.veltrano.Veltrano.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/veltrano.svg usr/share/mime/packages/veltrano.xml \
    usr/share/man/man1/veltrano.1.gz usr/share/man/man1/veltrano-cli.1.gz \
    usr/share/bash-completion/completions/veltrano-cli usr/share/doc/veltrano/copyright; do
  [ -e "$root/$path" ] || [ -L "$root/$path" ] || fail "missing $path"
done
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/veltrano.png" ] || fail "missing ${size}px icon"
done
[ -z "$(find "$root" -path "$root/usr" -prune -o -mindepth 1 -print)" ] || fail "files outside /usr"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6widgets6 libsqlite3-0 libzip4 libqcustomplot2.1-qt6 libpq5 fonts-dejavu-core; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
# Every dependency names a real package: this machine, which runs the programs, has each installed.
for dep in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
  dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q 'install ok installed' || fail "dependency $dep is not installed here"
done

# The commands that draw nothing start without the drawing libraries and libpq.
if readelf -d "$root/usr/bin/veltrano-cli" | grep -E 'NEEDED.*(Qt6Gui|Qt6Widgets|QCustomPlot|libpq)'; then
  fail "veltrano-cli links libraries that only drawing or a server journal needs"
fi

# The installed programs, run from the unpacked root; the font link points into
# fonts-dejavu-core, a dependency, which is brought into the root from this machine.
mkdir -p "$root/usr/share/fonts/truetype"
ln -s /usr/share/fonts/truetype/dejavu "$root/usr/share/fonts/truetype/dejavu"
export HOME=$work/home XDG_RUNTIME_DIR=$work/run DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=offscreen
unset XDG_DATA_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cli=$root/usr/bin/veltrano-cli
version=$(sed -n 's/^project(Veltrano VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[ "$("$cli" --version)" = "veltrano-cli $version" ] || fail "--version is not $version"
mkdir "$work/journal"
cat >"$work/journal/sample.txt" <<'SAMPLE'
Integration Time: 100
Resolution: 0.5
Measured 2024-03-05 14:30:00
Wavelength (nm) Intensity
400 1.5
401 2.5
402 0.5
SAMPLE
(
  cd "$work/journal"
  id=$("$cli" add sample.txt)
  "$cli" list | grep -q 'sample.txt' || fail "list does not show the sample"
  # plot and report run in the drawing module, found through the install prefix.
  "$cli" plot "$id" plot.png
  [ -s plot.png ] || fail "plot wrote no image"
  "$cli" report --pdf report.pdf --all
  # The report font comes from share/veltrano through the install prefix.
  pdffonts report.pdf | grep -q DejaVuSans || fail "the report lacks the font from share/veltrano"
  mkdir -p attachments && echo "вложение" >attachments/a.txt
  "$cli" backup journal.zip >/dev/null
  "$cli" restore journal.zip restored >/dev/null
  cmp attachments/a.txt restored/attachments/a.txt
)
"$root/usr/bin/veltrano" --notify --title "Проверка пакета" --message "установлено" || fail "veltrano --notify failed"
# The menu entry's launcher makes the journal folder and starts the program there.
"$root/usr/libexec/veltrano/veltrano-desktop" --notify || fail "the launcher failed"
[ -d "$HOME/.local/share/Veltrano" ] || fail "the launcher made no journal folder"

desktop-file-validate "$root/usr/share/applications/Veltrano.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.veltrano.Veltrano.metainfo.xml"
for page in veltrano veltrano-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
# Every command of --help has its entry in the man page.
manual=$(zcat "$root/usr/share/man/man1/veltrano-cli.1.gz" | sed 's/\\-/-/g')
for command in $("$cli" --help | sed -n 's/^  \([a-z-]*\) .*/\1/p'); do
  grep -q -- "$command" <<<"$manual" || fail "veltrano-cli.1 lacks $command"
done
completion=$root/usr/share/bash-completion/completions/veltrano-cli
complete_words() {
  bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _veltrano_cli; echo "${COMPREPLY[*]}"' _ "$completion" "$@"
}
[ "$(complete_words veltrano-cli ba)" = "backup" ] || fail "completion of a command"
[ "$(complete_words veltrano-cli report --)" = "--db --pdf --docx --all" ] || fail "completion of options"
# Warnings are shown; an error fails the check.
if ! lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  fail "lintian reports errors"
fi
grep -v 'not recommended' "$work/lintian.log" || true
echo "package_check: $(basename "$deb") ok"
