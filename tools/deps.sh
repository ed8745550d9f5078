#!/usr/bin/env bash
# Installs the Debian packages the product needs to build, run, test and package.
# Only packages that are missing are installed; safe to run repeatedly.
#
#   bash tools/deps.sh              what `make test` and CI need
#   bash tools/deps.sh slurm        and the one-node Slurm cluster of tools/slurm-local-cluster.sh
#   bash tools/deps.sh clean-root   and debootstrap, for tools/check-package-clean-root.sh
#   bash tools/deps.sh trials       and what tools/trials/run-trials.sh draws its inputs with
#   bash tools/deps.sh bench        and the peers the benches measure against (ocrmypdf, img2pdf)
set -euo pipefail

PACKAGES=(
    # build
    build-essential cmake ninja-build pkg-config git clang-format
    # Qt 5.15 with QML and Quick Controls 1 and 2
    qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev qttools5-dev qttools5-dev-tools
    qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-controls
    qml-module-qtquick-controls2 qml-module-qtquick-dialogs qml-module-qtquick-layouts
    qml-module-qtquick-templates2 qml-module-qt-labs-platform qml-module-qt-labs-folderlistmodel
    qml-module-qtqml-models2 qml-module-qttest qml-module-qtgraphicaleffects
    # recognition and image processing
    libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-osd
    # spelling of the recognised words (English dictionary; others are used when installed)
    libhunspell-dev hunspell-en-us
    libopencv-dev
    # the allocator the recognising programs link (workers allocate side by side)
    libtcmalloc-minimal4
    # multi-page TIFF intake
    libtiff-dev
    # storage, export and network
    libsqlcipher-dev libssl-dev sqlcipher sqlite3 libcurl4-openssl-dev libqt5xml5 psmisc openssl libxlsxwriter-dev libminizip-dev
    libpugixml-dev zlib1g-dev libhpdf-dev libqpdf-dev libjpeg-dev
    # the sRGB colour profile PDF/A files state their colours in
    icc-profiles-free
    # tools the product runs, Qt's image plugins (TIFF pages in the window), and the GTK
    # platform theme (the package recommends it for GTK desktops; under Xvfb here QtQuick.Dialogs
    # still takes its own QML dialog with it, so the product's file dialog shows)
    mupdf-tools unzip qt5-image-formats-plugins qt5-gtk-platformtheme
    # tests: headless display, independent readers of exported files
    xvfb xauth xdotool x11-apps imagemagick fonts-dejavu-core python3 python3-docx python3-openpyxl
    poppler-utils qpdf python3-pikepdf ghostscript
    libfontconfig1 fonts-liberation
    # the Debian package and its checks; GNU parallel for the archive recipe of the README
    dpkg-dev fakeroot lintian desktop-file-utils parallel
)

for group in "$@"; do
    case "$group" in
        slurm) PACKAGES+=(slurm-wlm munge) ;;
        clean-root) PACKAGES+=(debootstrap) ;;
        trials) PACKAGES+=(python3-pil util-linux) ;;
        bench) PACKAGES+=(ocrmypdf img2pdf) ;;
        *) echo "tools/deps.sh: unknown group '$group' (slurm, clean-root, trials, bench)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
