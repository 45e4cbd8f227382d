#!/usr/bin/env bash
# Shakes the suites for flakes: builds a preset, then runs its tests over and over while a CPU
# load runs beside them, so that a test that leans on timing rather than on a condition fails
# here instead of in CI. Every failure is a fault to mend (wait on a condition, or widen a bound
# that measures time itself); a test is never retried until it passes.
#
#   tools/shake-tests.sh [--preset asan|dev|release|tsan] [--repeat N] [--e2e] [--jobs J]
#                        [--load WORKERS] [--no-build]
#
#   --preset   the build to shake (default asan: the test command's build in build/test; dev is
#              RelWithDebInfo in build/dev; release builds its tests too)
#   --repeat   how many times each test runs, stopping at its first failure (default 20)
#   --e2e      the end-to-end label instead of the unit and widget suites (default repeat 5)
#   --jobs     tests run at once (default 4)
#   --load     CPU hogs beside the tests (default one per processor; 0 for none)
#   --no-build run what is built already
#
# The load is stress-ng's CPU stressor when it is installed, busy shell loops otherwise; it ends
# with the script. The last lines are ctest's summary and a line naming the preset, the
# repetitions and the load.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

preset=asan
repeat=""
e2e=0
jobs=4
load=$(nproc)
build=1
while [ $# -gt 0 ]; do
    case $1 in
    --preset) preset=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    --e2e) e2e=1; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    --load) load=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "shake-tests: unknown option $1" >&2; exit 2 ;;
    esac
done
[ -n "$repeat" ] || repeat=$([ "$e2e" = 1 ] && echo 5 || echo 20)

case $preset in
asan) dir=$root/build/test ;;
*) dir=$root/build/$preset ;;
esac

bash "$root/tools/install-deps.sh"
source "$root/tools/build-env.sh"
cd "$root"
if [ "$build" = 1 ]; then
    mkdir -p build
    cmake --preset "$preset" -DZORVIA_TESTS=ON >"build/$preset.configure.log" 2>&1 || {
        cat "build/$preset.configure.log"
        exit 1
    }
    cmake --build "$dir" -j"$zorvia_jobs"
fi

# The same environment as the test command's (and ThreadSanitizer's, for that preset).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$root/tools/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS="suppressions=$root/tools/sanitizers/tsan.supp halt_on_error=1 second_deadlock_stack=1"
export QT_QPA_PLATFORM=offscreen
unset http_proxy HTTP_PROXY

hogs=()
stop_load() {
    [ ${#hogs[@]} -eq 0 ] || kill "${hogs[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap stop_load EXIT
if [ "$load" -gt 0 ]; then
    if command -v stress-ng >/dev/null 2>&1; then
        stress-ng --cpu "$load" --quiet &
        hogs+=($!)
    else
        for _ in $(seq "$load"); do
            (while :; do :; done) &
            hogs+=($!)
        done
    fi
fi

if [ "$e2e" = 1 ]; then
    selection=(-L e2e)
else
    selection=(-LE 'e2e|fuzz')
fi
runner=()
if [ "$preset" = tsan ] && setarch "$(uname -m)" -R true 2>/dev/null; then
    runner=(setarch "$(uname -m)" -R)
fi
status=0
(cd "$dir" && "${runner[@]}" ctest "${selection[@]}" -j"$jobs" --timeout 600 \
    --repeat until-fail:"$repeat" --output-on-failure) || status=$?
echo "shake-tests: preset $preset, ${selection[*]}, each test up to $repeat times," \
    "$jobs at once, $load CPU hogs beside: $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
