#!/usr/bin/env bash
# The real program against feeds built to make reading them cost minutes or gigabytes (the
# shapes of tests/e2e/hostile-feed-bounds.sh), under Xvfb: per shape the milliseconds from launch
# to the main window, the peak resident memory of each run, and how long SIGTERM took to end it
# at 10 s and while the feed was read. Goals: under 60 s, under 300 MiB, under 2 s.
#   bench/hostile/feed-bounds-bench.sh <build dir> [SHAPE...]
# SHAPE: attributes, empty-references, children, entity-text (all when none is given). Build a
# Release tree first, e.g.
#   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVIA_TESTS=ON
#   cmake --build build/rel --target zorvia zorvia-vendor zorvia_live_update zorvia-e2e-tool
set -uo pipefail
build=$(cd "${1:?usage: feed-bounds-bench.sh <build dir> [SHAPE...]}" && pwd)
shift
shapes=("$@")
[ ${#shapes[@]} -gt 0 ] || shapes=(attributes empty-references children entity-text)
export ZORVIA_BIN_DIR="$build/bin"
export ZORVIA_VENDOR="$build/bin/zorvia-vendor"
export ZORVIA_E2E_TOOL="$build/bin/zorvia-e2e-tool"
here=$(cd "$(dirname "$0")" && pwd)

for shape in "${shapes[@]}"; do
    echo "== $shape"
    bash "$here/../../tests/e2e/hostile-feed-bounds.sh" "$shape" 2>&1 |
        grep -E '\] (feed of|main window|SIGTERM|[a-z-]+ run: peak)|FAIL|PASS' |
        sed 's/^\[[^]]*\] //'
done
