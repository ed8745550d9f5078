#!/bin/bash
# The Debian package: made with cpack from the build, it holds what it should, declares
# dependencies that Debian has (each installed here, since tools/deps.sh installs them), passes
# lintian, and its programs run from the unpacked package: lexiro-cli --help, and a conversion
# of a picture and of a PDF (so the installed layout finds the language data and mutool).
#
#   package_check.sh BUILD_DIR
set -u
build="$1"
work="$TMPDIR/package"
fail() { echo "FAIL: $*"; exit 1; }
pass=0
ok() { echo "PASS: $*"; pass=$((pass + 1)); }

mkdir -p "$work"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/lexiro_*.deb 2>/dev/null | head -n 1)
[ -s "$deb" ] || fail "no package written"
ok "cpack wrote $(basename "$deb")"

# What it installs.
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in ./usr/bin/lexiro ./usr/bin/lexiro-cli ./usr/share/applications/lexiro.desktop \
         ./usr/share/icons/hicolor/96x96/apps/lexiro.png ./usr/share/man/man1/lexiro-cli.1.gz \
         ./usr/share/man/man1/lexiro.1.gz ./usr/share/doc/lexiro/copyright ./usr/share/doc/lexiro/changelog.gz; do
    grep -qx "$f" <<< "$contents" || fail "$f is not in the package"
done
ok "the package holds both programs, the desktop file, icon, manual pages and documents"

# What it depends on: the packages loaded or run by name, and the libraries; every group of
# alternatives names a Debian package that is installed here in a version that satisfies it.
depends=$(dpkg-deb --field "$deb" Depends)
for p in tesseract-ocr-eng tesseract-ocr-osd mupdf-tools qml-module-qtquick2 qml-module-qtquick-controls2 \
         qml-module-qtquick-dialogs qml-module-qtgraphicaleffects qml-module-qt-labs-folderlistmodel \
         qt5-image-formats-plugins libqt5core5a libtesseract5; do
    grep -Eq "(^|, )$p( |,|$)" <<< "$depends" || fail "Depends lacks $p: $depends"
done
recommends=$(dpkg-deb --field "$deb" Recommends)
grep -Eq "(^|, )qt5-gtk-platformtheme( |,|$)" <<< "$recommends" || fail "Recommends lacks qt5-gtk-platformtheme: $recommends"

IFS=',' read -ra groups <<< "$depends"
for group in "${groups[@]}"; do
    satisfied=no
    IFS='|' read -ra alternatives <<< "$group"
    for alt in "${alternatives[@]}"; do
        name=$(awk '{print $1}' <<< "$alt")
        relation=$(sed -n 's/.*(\([<>=]*\) *\([^)]*\)).*/\1 \2/p' <<< "$alt")
        have=$(dpkg-query -W -f='${Status} ${Version}' "$name" 2>/dev/null | awk '$3 == "installed" {print $4}')
        [ -n "$have" ] || continue
        if [ -n "$relation" ]; then
            op=$(awk '{print $1}' <<< "$relation"); want=$(awk '{print $2}' <<< "$relation")
            case "$op" in '>=') op=ge ;; '>>') op=gt ;; '<=') op=le ;; '<<') op=lt ;; '=') op=eq ;; esac
            dpkg --compare-versions "$have" "$op" "$want" || continue
        fi
        satisfied=yes
        break
    done
    [ $satisfied = yes ] || fail "dependency '$group' is not satisfied on this Debian system"
done
ok "all ${#groups[@]} dependencies are Debian packages, satisfied here"

if command -v lintian > /dev/null; then
    lintian --fail-on error,warning --info "$deb" > "$work/lintian.log" 2>&1 \
        || { cat "$work/lintian.log"; fail "lintian"; }
    ok "lintian: no error or warning"
else
    echo "SKIP: lintian is not installed"
fi

# The manual pages read without groff warnings.
for page in lexiro-cli lexiro; do
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/man/man1/$page.1.gz" | gunzip \
        | LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z 2> "$work/groff.log"
    [ -s "$work/groff.log" ] && { cat "$work/groff.log"; fail "groff warns about $page(1)"; }
done
ok "the manual pages format without warnings"

# The programs run from where the package puts them.
root="$work/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
cli="$root/usr/bin/lexiro-cli"
"$cli" --help > "$work/help.txt" 2>&1 || { cat "$work/help.txt"; fail "lexiro-cli --help"; }
grep -q '^Usage: lexiro-cli COMMAND' "$work/help.txt" || { cat "$work/help.txt"; fail "help text"; }
ok "lexiro-cli --help runs from the unpacked package"

cd "$work" || exit 1
convert -size 1600x400 xc:white -font DejaVu-Sans -pointsize 72 -fill black \
    -annotate +60+220 'Packaged converter works' page.png || fail "could not draw the test page"
"$cli" convert --format pdf --out pdf page.png > made.txt 2> err.txt || { cat err.txt; fail "convert to PDF"; }
"$cli" convert --out txt "$(cat made.txt)" > written.txt 2> err.txt || { cat err.txt; fail "convert the PDF"; }
grep -q 'Packaged converter works' "$(cat written.txt)" || { cat "$(cat written.txt)"; fail "text of the PDF"; }
ok "the unpacked lexiro-cli converts a picture and a PDF (language data and mutool found)"

echo "$pass passed, 0 failed"
