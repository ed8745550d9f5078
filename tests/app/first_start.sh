#!/bin/bash
# Starts the built application on the offscreen platform with the runner's private HOME, lets
# it run its event loop, and checks what the first start leaves in the data folder. The first
# start is made without QT_QUICK_BACKEND: the offscreen platform has no OpenGL, as a machine
# without a GPU or a GL driver has none, and the window must open all the same.
set -u
app="$1"
data="$HOME/Library/Application Support/lexiro_img2text_mac"
fail() { echo "FAIL: $*"; exit 1; }

timeout -s TERM 8 env -u QT_QUICK_BACKEND "$app" > out.log 2>&1 &
wait $!
rc=$?
cat out.log
# 124: still running its event loop when the time was up, i.e. the window was created.
[ $rc -eq 124 ] || fail "application exited with $rc before the timeout"
grep -q 'qrc:/main.qml' out.log && fail "main.qml reported errors"

for name in eng osd; do
    f="$data/tdata/$name.traineddata"
    [ -s "$f" ] || fail "$f missing or empty"
done
src=$(ls /usr/share/tesseract-ocr/*/tessdata/eng.traineddata 2>/dev/null | head -n 1)
if [ -n "$src" ]; then
    cmp -s "$src" "$data/tdata/eng.traineddata" || fail "eng.traineddata differs from $src"
fi
[ -e "$data/lang.qt" ] && fail "lang.qt must not exist after the first start"
[ -e "$data/.qml" ] && fail ".qml must not exist without the bundled archive"

# A second start leaves a truncated data file alone.
printf 'cut' > "$data/tdata/eng.traineddata"
timeout -s TERM 5 "$app" > /dev/null 2>&1
[ "$(cat "$data/tdata/eng.traineddata")" = "cut" ] || fail "existing eng.traineddata was replaced"
echo "1 passed, 0 failed"
