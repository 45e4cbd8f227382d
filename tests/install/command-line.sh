#!/usr/bin/env bash
# --version and --help of the built program, in a terminal without any display: both answer on
# standard output and exit 0, start nothing (no lock in the runtime folder, no request), and the
# manual page lists both.
#   command-line.sh PROGRAM MANUAL_PAGE VERSION
set -uo pipefail
program=$1
manual=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -m 700 "$work/runtime"
run() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/runtime" \
        ZORVIA_SERVICE_URL=http://127.0.0.1:9 "$program" "$@" >"$work/out" 2>"$work/err"
}

run --version
status=$?
[ "$status" = 0 ] || fail "--version exited $status: $(cat "$work/err")"
[ "$(cat "$work/out")" = "zorvia (ZorviaⅡ) $version" ] || fail "--version printed: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "--version wrote to standard error: $(cat "$work/err")"

run -platform xcb --help
status=$?
[ "$status" = 0 ] || fail "--help exited $status: $(cat "$work/err")"
for word in "Usage: zorvia" "--version" "--help" "-platform NAME" ZORVIA_SERVICE_URL http_proxy \
    XDG_CACHE_HOME QT_QPA_PLATFORM; do
    grep -qF -- "$word" "$work/out" || fail "--help does not mention $word: $(cat "$work/out")"
done
[ -z "$(ls -A "$work/runtime")" ] || fail "--help left files in the runtime folder: $(ls -A "$work/runtime")"

# A full standard output is an error, not a silent success.
if [ -w /dev/full ]; then
    env -u DISPLAY "$program" --help >/dev/full 2>/dev/null && fail "--help into a full output exited 0"
fi

for option in '\-\-help' '\-\-version'; do
    grep -qF -- "$option" "$manual" || fail "the manual page does not list $option"
done
echo "ok: --version and --help without a display"
