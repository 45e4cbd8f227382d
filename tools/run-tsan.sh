#!/usr/bin/env bash
# Builds the test suites that start threads (the HTTP client's name resolution and loopback
# peers, the start's picture downloads, the pictures decoded ahead, the main window's start, the
# version request) with ThreadSanitizer into build/tsan (the tsan preset) and runs them.
# tools/sanitizers/tsan.supp names the reports that come from Qt's own uninstrumented code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/install-deps.sh"
source "$root/tools/build-env.sh"
cd "$root"
mkdir -p build
cmake --preset tsan >build/tsan.configure.log 2>&1 || {
    cat build/tsan.configure.log
    exit 1
}
cmake --build --preset tsan -j"$zorvia_jobs"
export TSAN_OPTIONS="suppressions=$root/tools/sanitizers/tsan.supp halt_on_error=1 second_deadlock_stack=1"
export QT_QPA_PLATFORM=offscreen
unset http_proxy HTTP_PROXY
# ThreadSanitizer needs the address layout it was built for; some kernels randomise mappings
# beyond what it accepts, and setarch -R turns that off for the run alone.
runner=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    runner=(setarch "$(uname -m)" -R)
fi
"${runner[@]}" ctest --preset tsan -j"$zorvia_jobs"
