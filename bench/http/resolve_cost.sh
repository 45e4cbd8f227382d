#!/usr/bin/env bash
# Medians of the time a name resolution adds to a request, in microseconds, for a name in the
# hosts file and one a local dnsmasq answers (inside tests/e2e/with-resolvers.sh's namespaces):
# ResolveHost of each build given (the second, for instance, built from an earlier version), the
# system's blocking getaddrinfo, and `getent ahosts` as a whole process. Build Release trees
# first (target zorvia_bench_resolve_cost), and run on a machine as quiet as you can get it.
#   bench/http/resolve_cost.sh <build dir> [<other build dir>] [repetitions]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
builds=("$1")
reps=15
if [ $# -ge 2 ] && [ -d "$2" ]; then builds+=("$2"); fi
if [ $# -ge 2 ] && [ ! -d "${!#}" ]; then reps=${!#}; fi

inside() {
    local build=$1
    local bench="$build/bin/zorvia_bench_resolve_cost"
    [ -x "$bench" ] || { echo "$bench is not built" >&2; exit 2; }
    echo "== ResolveHost and getaddrinfo, $build"
    "$bench" --benchmark_repetitions="$reps" --benchmark_min_time=0.2 \
        --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
        awk -F, '$1 ~ /_median"?$/ { gsub(/"/, ""); sub(/\/real_time_median$/, "", $1)
            printf "%-45s %-12s %10.1f us\n", $1, $8, $3 }'
}

getent_median() {
    local name=$1 start end times=()
    for _ in $(seq 101); do
        start=$(date +%s%N)
        getent ahosts "$name" >/dev/null
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 51p
}

if [ "${ZORVIA_RESOLVE_COST_INSIDE:-}" != 1 ]; then
    export ZORVIA_RESOLVE_COST_INSIDE=1
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    exec bash "$root/tests/e2e/with-resolvers.sh" bash "$0" "$@"
fi
for build in "${builds[@]}"; do inside "$build"; done
echo "== getent ahosts, a whole process (median of 101)"
printf '%-45s %-12s %10s us\n' getent hosts_file "$(getent_median hosts.zorvia.test)"
printf '%-45s %-12s %10s us\n' getent dnsmasq "$(getent_median deals.zorvia.test)"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
