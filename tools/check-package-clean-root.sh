#!/bin/bash
# Installs the Debian package on a clean Debian 12: a minimal root made by debootstrap from
# Debian's archive, where apt-get brings every dependency the package declares and nothing
# else. Then, inside that root, runs lexiro-cli --help, converts a picture and a PDF (language
# data and mutool found where the package's dependencies put them), and starts the desktop
# application on the offscreen platform with Qt Quick's software renderer (every QML module it
# imports is there).
#
#   bash tools/check-package-clean-root.sh [PACKAGE.deb]     (as root; default: build/lexiro_*.deb)
#
# Needs debootstrap (bash tools/deps.sh clean-root) and Debian's package archive; takes a few
# minutes and about 1 GB in /var/tmp, removed at the end (LEXIRO_KEEP_ROOT=1 keeps it).
# LEXIRO_DEBIAN_MIRROR names another mirror (default http://deb.debian.org/debian).
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "${1:-$(ls build/lexiro_*.deb 2>/dev/null | head -n 1)}")
[ -s "$deb" ] || { echo "no package: run 'make package' first, or name one" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot)" >&2; exit 2; }
command -v debootstrap > /dev/null || { echo "needs debootstrap: bash tools/deps.sh clean-root" >&2; exit 2; }
mirror=${LEXIRO_DEBIAN_MIRROR:-http://deb.debian.org/debian}

root=$(mktemp -d /var/tmp/lexiro-clean-root.XXXXXX)
cleanup() {
    umount "$root/proc" 2> /dev/null || true
    umount "$root/dev" 2> /dev/null || true
    if [ "${LEXIRO_KEEP_ROOT:-0}" = 1 ]; then echo "root kept: $root"; else rm -rf "$root"; fi
}
trap cleanup EXIT
step() { echo; echo "== $*"; }
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LANG=C.UTF-8 "$@"; }

step "debootstrap bookworm (minbase) from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.debootstrap.log" 2>&1 \
    || { tail -20 "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"
cat > "$root/etc/apt/sources.list" << EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
echo "packages before: $(in_root dpkg-query -W | wc -l)"

step "apt-get install $(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" > "$root/tmp/install.log" 2>&1 || { tail -30 "$root/tmp/install.log"; exit 1; }
echo "packages after: $(in_root dpkg-query -W | wc -l); $(in_root dpkg-query -W -f='${Package} ${Version} ${Status}\n' lexiro)"

step "lexiro-cli --help"
in_root lexiro-cli --help

step "convert a picture and a PDF"
# The page is drawn here, outside: the clean root has no drawing tools.
convert -size 1600x400 xc:white -font DejaVu-Sans -pointsize 72 -fill black \
    -annotate +60+220 'Installed from the package' "$root/tmp/page.png"
in_root mkdir -p /tmp/home /tmp/work
in_root sh -c 'cd /tmp/work && lexiro-cli convert --format pdf --out pdf /tmp/page.png > made.txt'
in_root sh -c 'cd /tmp/work && lexiro-cli convert --summary json --out txt "$(cat made.txt)" > summary.json'
cat "$root/tmp/work/summary.json"
written=$(sed -n 's/.*"written":\["\([^"]*\)".*/\1/p' "$root/tmp/work/summary.json")
grep -q 'Installed from the package' "$root$written" || { cat "$root$written"; echo "FAIL: text"; exit 1; }
echo "recognised: $(cat "$root$written")"

step "start the desktop application (offscreen, 10 s)"
# No display and no OpenGL driver here: Qt Quick draws with its software renderer, as in the
# test suite.
set +e
in_root env QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software timeout -s TERM 10 lexiro > "$root/tmp/gui.log" 2>&1
rc=$?
set -e
cat "$root/tmp/gui.log"
[ $rc -eq 124 ] || { echo "FAIL: the application ended with $rc before the time was up"; exit 1; }
if grep -Eq 'qrc:/|is not installed|module .* not' "$root/tmp/gui.log"; then
    echo "FAIL: QML errors"; exit 1
fi
echo "still running after 10 s, no QML errors"

step "result"
echo "PASS: $(basename "$deb") installs on a clean Debian 12 and runs"
