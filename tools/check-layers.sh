#!/bin/bash
# Fails when a product source includes a header of a higher layer. Layers, bottom to top:
#   platform < app < ocr, page_dewarp < document < db < model < export, net < cli, qml
# Every file is judged by its folder alone; a program's main lives in the folder of the layer it
# wires up (cli/main.cpp, qml/main.cpp, ocr/langcheck_main.cpp).
# Besides, export works on page snapshots (document/ExportPage.h) and never on the page model, so
# export may not include model either; and the two front ends, cli and qml, stand side by side
# without using each other.
# Usage: check-layers.sh [source folder]   (default: the folder above this script)
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

rank() {
    case $1 in
        platform) echo 0 ;;
        app) echo 1 ;;
        ocr | page_dewarp) echo 2 ;;
        document) echo 3 ;;
        db) echo 4 ;;
        model) echo 5 ;;
        export | net) echo 6 ;;
        cli | qml) echo 7 ;;
        *) echo -1 ;;
    esac
}

bad=0
checked=0
while IFS= read -r -d '' file; do
    dir=${file%%/*}
    own=$(rank "$dir")
    checked=$((checked + 1))
    while IFS= read -r line; do
        target=${line#*\"}
        target=${target%%\"*}
        tdir=${target%%/*}
        [[ $target == */* ]] || continue # a header of the same folder
        t=$(rank "$tdir")
        ((t < 0)) && continue # not a product folder (a generated or library header)
        if ((t > own)); then
            echo "$file includes \"$target\": $dir may not use $tdir (a higher layer)"
            bad=$((bad + 1))
        elif [[ $dir == export && $tdir == model ]]; then
            echo "$file includes \"$target\": export reads page snapshots, not the page model"
            bad=$((bad + 1))
        elif [[ ($dir == cli && $tdir == qml) || ($dir == qml && $tdir == cli) ]]; then
            echo "$file includes \"$target\": the command line and the window do not use each other"
            bad=$((bad + 1))
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find platform app ocr page_dewarp document db model export net cli qml \
             -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if ((checked == 0)); then
    echo "no product sources found under $root"
    exit 2
fi
if ((bad > 0)); then
    echo "$bad include(s) run up a layer"
    exit 1
fi
echo "checked $checked files: no include runs up a layer"
