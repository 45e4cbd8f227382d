#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer into build/test (the asan preset), and runs every test through ctest
# (its summary is the last thing printed). Leaks found in the project's code fail the test that
# found them; tools/sanitizers/lsan.supp names the third-party libraries' own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
source "$root/tools/build-env.sh"
build="$root/build/test"
mkdir -p "$root/build"
cd "$root"
cmake --preset asan > "$build.configure.log" 2>&1 || {
    cat "$build.configure.log"
    exit 1
}
cmake --build --preset asan -j"$zorvia_jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
# The program honours http_proxy; the tests talk to loopback servers only.
unset http_proxy HTTP_PROXY
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
