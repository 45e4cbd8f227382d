#!/usr/bin/env bash
# The start measured against the machine's floor, side by side in one run: launch to the main
# window on screen for the stand-in's 28 deals and for a feed of 100,000 deals (about 46 MB of
# GBK), beside a bare Qt Widgets window of the same size with one label in the Song face
# (bench/start/bare_window.cpp) and, for the large feed, that window started after
# `xmllint --stream` has read the same feed. Real program under Xvfb with openbox, the stand-in
# service on loopback, every picture of the first screen already cached. Prints each round,
# the medians, both ratios, the program's peak resident memory (VmHWM) and the load average.
#
#   bench/start/floor.sh [BUILD_DIR] [ROUNDS] [DEALS]
#
# FLOOR_SESSION_BUS=desktop runs both with a session bus of the run's own, as a desktop session
# has; by default there is none (a bare X session), and each start's accessibility support
# starts one through dbus-launch, as the program and the bare window do on such a display.
#
# BUILD_DIR defaults to build/release (configured with `cmake --preset release` when it does
# not exist yet); the programs needed are built first. ROUNDS defaults to 7, DEALS to 100000.
# A window is on screen when `xdotool search --onlyvisible --name` would find it; the bench's own
# window clock (bench/start/window_clock.cpp) watches for that from one process, so that the
# looking costs the programs timed next to nothing. Needs Xvfb, openbox, xmllint (libxml2-utils),
# curl and python3. Not run by ctest or CI: timings on a shared machine vary too much for a pass
# or fail; say the load average with the figures, and measure on a quiet machine.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rounds=${2:-7}
big_deals=${3:-100000}

build_arg=${1:-$root/build/release}
if [ ! -f "$build_arg/CMakeCache.txt" ]; then
    [ "$build_arg" = "$root/build/release" ] || {
        echo "floor: $build_arg is not a configured build tree" >&2
        exit 2
    }
    (cd "$root" && source tools/build-env.sh && cmake --preset release >/dev/null) || exit 2
fi
build=$(cd "$build_arg" && pwd)
(
    source "$root/tools/build-env.sh"
    # Configured again, so that a tree made before the bench's own programs existed knows them.
    cmake "$build" >"$build/floor-build.log" 2>&1 || exit 1
    cmake --build "$build" -j"$zorvia_jobs" --target zorvia zorvia_live_update zorvia-vendor \
        zorvia-e2e-tool zorvia_bare_window zorvia_window_clock >>"$build/floor-build.log" 2>&1
) || {
    tail -n 30 "$build/floor-build.log" >&2
    echo "floor: the build failed (see $build/floor-build.log)" >&2
    exit 2
}

export ZORVIA_BIN_DIR="$build/bin"
export ZORVIA_VENDOR="$build/bin/zorvia-vendor"
export ZORVIA_E2E_TOOL="$build/bin/zorvia-e2e-tool"
bare="$build/bin/zorvia_bare_window"
clock="$build/bin/zorvia_window_clock"
[ -x "$bare" ] || {
    echo "floor: zorvia_bare_window was not built (is Google Benchmark installed?)" >&2
    exit 2
}
command -v xmllint >/dev/null || {
    echo "floor: xmllint is missing (Debian: libxml2-utils)" >&2
    exit 2
}
source "$root/tests/e2e/e2e-lib.sh"

e2e_init floor
E2E_SESSION_BUS=${FLOOR_SESSION_BUS:-none} e2e_start_display
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# The catalogue's 28 deals, and their pictures, from one stand-in; the large feed repeats those
# deals (each with its own item id, the pictures theirs) and is served by a second one.
E2E_VENDOR_LOG="$E2E_WORK/catalogue.log" e2e_start_vendor
small_url=$ZORVIA_SERVICE_URL
small_feed="$E2E_WORK/feed-28.xml"
big_feed="$E2E_WORK/feed-big.xml"
curl -s --noproxy '*' -o "$small_feed" "$small_url/software/zor2_items.php" ||
    e2e_fail "no feed from the stand-in"
python3 - "$small_feed" "$big_feed" "$big_deals" <<'PY' || e2e_fail "could not write the feed"
import re, sys
source, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(source, "rb").read()
head = text[: text.index(b"<item>")]
items = re.findall(rb"  <item>.*?</item>\r?\n", text, re.S)
tail = text[text.rindex(b"</item>") + len(b"</item>"):].lstrip(b"\r\n")
with open(target, "wb") as out:
    out.write(head.rstrip(b" "))
    for i in range(count):
        item = items[i % len(items)]
        out.write(re.sub(rb"<num_iid>(\d+)</num_iid>",
                         lambda m: b"<num_iid>%d</num_iid>" % (int(m.group(1)) * 1000000 + i),
                         item, count=1))
    out.write(tail)
PY
small_count=$(grep -c '<item>' "$small_feed")
big_count=$(grep -c '<item>' "$big_feed")
big_mb=$(awk -v b="$(stat -c %s "$big_feed")" 'BEGIN { printf "%.1f", b / 1e6 }')
E2E_VENDOR_LOG="$E2E_WORK/big.log" e2e_start_vendor --feed "$big_feed"
big_url=$ZORVIA_SERVICE_URL
e2e_install_program "$E2E_WORK/bin"

# time_start TITLE_REGEX CMD...: launches CMD under the window clock (bench/start/window_clock.cpp,
# which sees a window as `xdotool search --onlyvisible --name` does, from one process watching
# the display), prints the milliseconds to a visible window whose title matches and the peak
# resident memory of the launched process in kB, then closes the window.
time_start() {
    local regex=$1 result="$E2E_WORK/clock.result" ms id pid hwm clock_pid
    shift
    rm -f "$result"
    "$clock" --out "$result" "$regex" "$@" >>"$E2E_WORK/started.out" 2>&1 &
    clock_pid=$!
    E2E_PIDS+=("$clock_pid")
    while [ ! -s "$result" ] && kill -0 "$clock_pid" 2>/dev/null; do sleep 0.02; done
    [ -s "$result" ] || e2e_fail "no window matching $regex from $*"
    read -r ms id pid <"$result"
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    e2e_close_and_wait "$id" "$clock_pid" 30 || e2e_fail "$* did not end"
    echo "$ms ${hwm:-0}"
}

# start_kind KIND: one timed start of that kind.
start_kind() {
    case $1 in
        bare) time_start zorvia-bare-window "$bare" ;;
        small) ZORVIA_SERVICE_URL=$small_url time_start '^ZorviaⅡ$' "$E2E_ZORVIA" ;;
        floor)
            time_start zorvia-bare-window sh -c 'xmllint --stream --noout "$0" && exec "$1"' \
                "$big_feed" "$bare"
            ;;
        big) ZORVIA_SERVICE_URL=$big_url time_start '^ZorviaⅡ$' "$E2E_ZORVIA" ;;
    esac
}
kinds=(bare small floor big)
declare -A times hwms

# One start of each that is not counted: the pictures go into the cache, the files into memory.
for kind in "${kinds[@]}"; do
    start_kind "$kind" >/dev/null
done

printf 'floor: %s rounds; %s deals (%s bytes) and %s deals (%s MB, GBK); session bus: %s; load average %s\n' \
    "$rounds" "$small_count" "$(stat -c %s "$small_feed")" "$big_count" "$big_mb" \
    "${FLOOR_SESSION_BUS:-none}" "$load_before"
printf '%-6s %14s %14s %22s %16s\n' round "bare window" "$small_count deals" \
    "bare + xmllint --stream" "$big_count deals"
for ((r = 1; r <= rounds; r++)); do
    row=()
    for kind in "${kinds[@]}"; do
        read -r ms hwm < <(start_kind "$kind")
        [ -n "${ms:-}" ] || e2e_fail "round $r: $kind was not timed"
        times[$kind]+="$ms "
        hwms[$kind]+="$hwm "
        row+=("$ms")
    done
    printf '%-6s %11s ms %11s ms %19s ms %13s ms\n' "$r" "${row[@]}"
done

median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
least() { tr ' ' '\n' <<<"$1" | grep . | sort -n | head -n 1; }
most() { tr ' ' '\n' <<<"$1" | grep . | sort -n | tail -n 1; }
declare -A med low
for kind in "${kinds[@]}"; do
    med[$kind]=$(median "${times[$kind]}")
    low[$kind]=$(least "${times[$kind]}")
done
printf '%-6s %11s ms %11s ms %19s ms %13s ms\n' median "${med[bare]}" "${med[small]}" \
    "${med[floor]}" "${med[big]}"
# The least of each is what the start costs when nothing else got in the way: on a busy machine
# the medians carry the other work, the least less so.
printf '%-6s %11s ms %11s ms %19s ms %13s ms\n' least "${low[bare]}" "${low[small]}" \
    "${low[floor]}" "${low[big]}"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
printf '%s deals: %s ms against the bare window %s ms: %sx (goal 1.3x; least %sx)\n' \
    "$small_count" "${med[small]}" "${med[bare]}" "$(ratio "${med[small]}" "${med[bare]}")" \
    "$(ratio "${low[small]}" "${low[bare]}")"
printf '%s deals: %s ms against the bare window + xmllint --stream %s ms: %sx (goal 1.5x; least %sx)\n' \
    "$big_count" "${med[big]}" "${med[floor]}" "$(ratio "${med[big]}" "${med[floor]}")" \
    "$(ratio "${low[big]}" "${low[floor]}")"
printf 'peak resident (VmHWM) at the window: %s deals %s MiB, %s deals %s MiB, bare window %s MiB\n' \
    "$small_count" "$(($(most "${hwms[small]}") / 1024))" "$big_count" \
    "$(($(most "${hwms[big]}") / 1024))" "$(($(most "${hwms[bare]}") / 1024))"
printf 'load average before %s, after %s\n' "$load_before" "$(cut -d' ' -f1-3 /proc/loadavg)"
e2e_pass
