#!/bin/bash
# The layer check passes on the product's sources and fails on a tree where a lower layer
# includes a higher one.
set -u
src=${LEXIRO_SOURCE_DIR:?}
check=$src/tools/check-layers.sh
fail() { echo "FAIL: $*"; exit 1; }

out=$("$check" "$src") || fail "the product's sources: $out"
echo "$out"

work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{platform,app,ocr,page_dewarp,document,db,model,export,net,cli,qml}
echo '#include "db/OcrProjectDb.h"' > "$work/db/ok.cpp"
echo '#include "model/OcrImgItem.h"' > "$work/db/up.cpp"
echo '#include "db/OcrProjectDb.h"' > "$work/document/store.cpp"   # the document is below the store
printf '#include "document/ExportPage.h"\n#include "model/OcrImgModel.h"\n' > "$work/export/snap.cpp"
# No file is let off by its name: a main in app/ is judged as app.
echo '#include "qml/UiSupport.h"' > "$work/app/cli_main.cpp"
printf '#include "export/ExportThread.h"\n#include "model/OcrImgModel.h"\n' > "$work/cli/main.cpp"
echo '#include "qml/AppShell.h"' > "$work/cli/convert.cpp"
out=$("$check" "$work"); rc=$?
((rc == 1)) || fail "an upward include was not refused (exit $rc): $out"
[[ $out == *'db/up.cpp includes "model/OcrImgItem.h"'* ]] || fail "the upward include is not named: $out"
[[ $out == *'export/snap.cpp includes "model/OcrImgModel.h"'* ]] || fail "export using the model is not named: $out"
[[ $out == *'app/cli_main.cpp includes "qml/UiSupport.h"'* ]] || fail "a main in app/ was let off: $out"
[[ $out == *'cli/convert.cpp includes "qml/AppShell.h"'* ]] || fail "the command line using the window is not named: $out"
[[ $out == *'document/store.cpp includes "db/OcrProjectDb.h"'* ]] || fail "the document using the store is not named: $out"
[[ $out != *cli/main.cpp* && $out != *ok.cpp* && $out != *ExportPage* ]] || fail "an allowed include was refused: $out"
echo "PASS"
