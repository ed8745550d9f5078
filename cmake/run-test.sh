#!/bin/sh
# Runs one test command with a fresh private HOME and TMPDIR, removed when it ends.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lexiro-test.XXXXXXXX") || exit 1
chmod 700 "$scratch"
mkdir -p "$scratch/home" "$scratch/tmp"
HOME="$scratch/home"
TMPDIR="$scratch/tmp"
XDG_CONFIG_HOME="$scratch/home/.config"
XDG_DATA_HOME="$scratch/home/.local/share"
XDG_CACHE_HOME="$scratch/home/.cache"
XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export HOME TMPDIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
# A crashing test's stack dump is kept short (see test-bin/gdb).
PATH="$(cd "$(dirname "$0")" && pwd)/test-bin:$PATH"
export PATH
"$@"
rc=$?
rm -rf "$scratch"
exit $rc
