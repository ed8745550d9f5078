#!/usr/bin/env bash
# Hostile, careless and unlucky trials of lexiro-cli with real processes: damaged projects,
# kill -9 at chosen moments, runs sharing the machine, hostile input files, full disks, hostile
# download servers, keys and permissions. One line per trial and a summary per category; exit
# status 0 when every trial is ok. Run by hand (as root: the full disks are small tmpfs mounts in
# a private mount namespace, the permission trials run as the user nobody); not part of the
# test suite. About 20 minutes on two cores; --quick runs about a quarter of the trials.
#
#   tools/trials/run-trials.sh [--quick] [--only damaged,kill,shared,hostile,full,download,keys]
#                              [--bin build/bin] [--work DIR] [--seed N]
#
# The programs are copied from --bin first, so a build during the trials changes nothing. Every
# trial has a box of its own under the work folder (default: a new folder in /tmp) with a private
# HOME and TMPDIR; the boxes of failed trials and trials.log (every run's command, exit status
# and messages) are kept there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin="$here/../../build/bin"
work=""
pass=()
while [ $# -gt 0 ]; do
    case "$1" in
        --bin) bin="$2"; shift 2 ;;
        --work) work="$2"; shift 2 ;;
        --only|--seed) pass+=("$1" "$2"); shift 2 ;;
        --quick) pass+=("$1"); shift ;;
        -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "run-trials.sh: unknown option '$1' (see --help)" >&2; exit 2 ;;
    esac
done
for tool in lexiro-cli lexiro-langcheck; do
    [ -x "$bin/$tool" ] || { echo "run-trials.sh: no $bin/$tool: build first (cmake --build --preset dev)" >&2; exit 2; }
done
[ "$(id -u)" -eq 0 ] || { echo "run-trials.sh: run as root (small disks are mounted, some trials run as nobody)" >&2; exit 2; }
for cmd in unshare setpriv qpdf mutool; do
    command -v "$cmd" > /dev/null || { echo "run-trials.sh: $cmd is missing: bash tools/deps.sh trials" >&2; exit 2; }
done
/usr/bin/python3 -c 'import PIL' 2> /dev/null || { echo "run-trials.sh: python3-pil is missing: bash tools/deps.sh trials" >&2; exit 2; }
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/lexiro-trials.XXXXXX)
fi
mkdir -p "$work/bin"
chmod 755 "$work" "$work/bin"
cp "$bin/lexiro-cli" "$bin/lexiro-langcheck" "$work/bin/"
exec /usr/bin/python3 "$here/trials.py" --bin "$work/bin" --work "$work" "${pass[@]}"
