#!/usr/bin/env bash
# What the user-interface thread asks of the kernel while the grid scrolls: the real program under
# Xvfb over a large catalogue, scrolled by the wheel at 60 clicks a second, with strace attached
# to its main thread for the length of the scroll only. Run twice: first on an empty picture cache
# (cold: every picture near the view is downloaded), then again on what that left (warm: every
# picture is read from the cache).
#
#   bench/grid/scroll-syscalls.sh BUILD_DIR [SECONDS] [DEALS] [--check]
#
# Prints, for each run, the traced calls that touch a file or a socket other than the display's
# connection (by name and count, with a few examples), besides the calls on the display's
# connection and the event loop's own wake-ups, which painting needs, and the futex calls (the
# thread waking others, or waiting for a lock they hold). With --check it fails
# when any call of the first kind is seen (the end-to-end test). SECONDS defaults to 20, DEALS to
# 3000. Needs Xvfb, openbox, xdotool and strace.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: scroll-syscalls.sh BUILD_DIR [SECONDS] [DEALS] [--check]}" && pwd)
seconds=${2:-20}
deals=${3:-3000}
check=0
[ "${4:-}" = --check ] && check=1

export ZORVIA_BIN_DIR=${ZORVIA_BIN_DIR:-$build/bin}
export ZORVIA_VENDOR=${ZORVIA_VENDOR:-$build/bin/zorvia-vendor}
export ZORVIA_E2E_TOOL=${ZORVIA_E2E_TOOL:-$build/bin/zorvia-e2e-tool}
for tool in strace xdotool; do
    command -v "$tool" >/dev/null || { echo "scroll-syscalls: $tool is missing" >&2; exit 77; }
done
source "$here/../../tests/e2e/e2e-lib.sh"

e2e_init scroll-syscalls
# A desktop session's bus, as the end-to-end tests have (E2E_SESSION_BUS=none leaves it out).
e2e_start_display

# The pictures are served by the stand-in under its own port, which the feed names: the port is
# picked first.
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
feed="$E2E_WORK/feed.xml"
/usr/bin/python3 - "$feed" "$deals" "$port" <<'EOF'
import sys
path, deals, port = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, "w", encoding="utf-8") as out:
    out.write('<?xml version="1.0" encoding="UTF-8"?>\r\n<deals>\r\n')
    for i in range(deals):
        out.write(
            f"<deal><nick>nick{i}</nick><short_title>deal {i}</short_title>"
            f"<full_title>full deal {i}</full_title><price>29.9</price><sprice>99</sprice>"
            f"<num_iid>{1000 + i}</num_iid><itemurl></itemurl><sales_num>{i}</sales_num>"
            f"<stock>{100 + i}</stock>"
            f"<imagefile>http://127.0.0.1:{port}/pic/p{i}.jpg</imagefile>"
            f"<stop_time>2030-1-2</stop_time></deal>\r\n")
    out.write("</deals>\r\n")
EOF
e2e_spawn vendor "$ZORVIA_VENDOR" --port "$port" --port-file "$E2E_WORK/vendor.port" \
    --log "$E2E_WORK/vendor.log" --feed "$feed" --picture-bytes 12000
e2e_wait_file "$E2E_WORK/vendor.port" 30 || e2e_fail "zorvia-vendor did not start"
export ZORVIA_SERVICE_URL="http://127.0.0.1:$port"
e2e_install_program "$E2E_WORK/bin"

# classify LOG FD INODES: the traced calls that touch a file or a socket other than the
# display's: any call naming a path, or on a descriptor that is neither the display's connection
# (FD), an event descriptor, a pipe, nor a socket whose other end the program holds itself (one
# of INODES: the event loop's own wake-ups). Waiting in poll is the event loop's, whatever it
# watches.
classify() {
    local log=$1 display_fd=$2 inodes=$3
    awk -v xfd="$display_fd" -v own="$inodes" '
        BEGIN { n = split(own, list, " "); for (i = 1; i <= n; i++) mine[list[i]] = 1 }
        /^[0-9]+ +(\+\+\+|---)/ { next }
        {
            call = $0; sub(/^[0-9]+ +/, "", call)
            name = call; sub(/^<\.\.\. /, "", name); sub(/[( ].*/, "", name)
            if (name == "futex") {
                if (call ~ /FUTEX_WAKE[A-Z_]*, 2147483647/) broadcasts++
                else if (call ~ /FUTEX_WAKE/) wakes++
                else if (call !~ /resumed>/) waits++
                next
            }
            bad = 0
            if (call ~ /AT_FDCWD/ || call ~ /^[a-z0-9_]+\("\//) bad = 1
            rest = call
            while (name !~ /poll$/ && match(rest, /[0-9]+<[^>]*>/)) {
                token = substr(rest, RSTART, RLENGTH); rest = substr(rest, RSTART + RLENGTH)
                fd = token; sub(/<.*/, "", fd)
                kind = token; sub(/^[0-9]+</, "", kind)
                if (fd == xfd || kind ~ /^anon_inode:|^pipe:/) continue
                peer = kind
                if (sub(/^UNIX-STREAM:\[[0-9]+->/, "", peer)) { sub(/[],].*/, "", peer); if (peer in mine) continue }
                bad = 1
            }
            if (bad) { badcount[name]++; if (shown[name]++ < 2) example[name] = example[name] "    " substr(call, 1, 160) "\n" }
            else okcount[name]++
        }
        END {
            total = 0
            for (c in badcount) { printf "  file/socket  %-14s %6d\n%s", c, badcount[c], example[c]; total += badcount[c] }
            for (c in okcount) printf "  display/loop %-14s %6d\n", c, okcount[c]
            printf "  futex: %d broadcasts, %d other wake calls, %d waits for a lock or a condition\n", broadcasts, wakes, waits
            printf "BAD %d\n", total
        }' "$log"
}

# display_connection PID: the descriptor of the program's connection to the X server (the
# socket whose other end is the server's), 3 when it cannot be told.
display_connection() {
    local pid=$1 fd inode peer
    for fd in $(ls "/proc/$pid/fd"); do
        inode=$(readlink "/proc/$pid/fd/$fd" 2>/dev/null | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p')
        [ -n "$inode" ] || continue
        peer=$(ss -xH 2>/dev/null | awk -v i="$inode" '$6 == i { print $8 }')
        [ -n "$peer" ] || continue
        if ss -xH 2>/dev/null | awk -v p="$peer" '$6 == p' | grep -q X11-unix; then
            echo "$fd"
            return
        fi
    done
    echo 3
}

# own_socket_inodes PID: the inodes of every socket the program holds.
own_socket_inodes() {
    readlink /proc/"$1"/fd/* 2>/dev/null | sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' '
}

# scroll_once NAME: starts the program, scrolls for $seconds with strace on its main thread, and
# prints what the trace holds; leaves the number of bad calls in $bad.
scroll_once() {
    local name=$1 id pid tracer log="$E2E_WORK/$1.strace" display_fd inodes summary
    e2e_start_zorvia "$name"
    pid=$E2E_ZORVIA_PID
    id=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window ($name)"
    sleep 1
    display_fd=$(display_connection "$pid")
    inodes=$(own_socket_inodes "$pid")
    xdotool mousemove --window "$id" 400 300
    strace -p "$pid" -yy -e trace=%file,%desc,%network,futex -o "$log" 2>"$E2E_WORK/$name.strace.err" &
    tracer=$!
    sleep 1
    xdotool click --repeat $((seconds * 60)) --delay 16 5
    kill -INT "$tracer" 2>/dev/null
    wait "$tracer" 2>/dev/null
    summary=$(classify "$log" "$display_fd" "$inodes")
    bad=$(sed -n 's/^BAD //p' <<<"$summary")
    e2e_log "$name: ${seconds} s of wheel scrolling, user-interface thread (display fd $display_fd):"
    grep -v '^BAD ' <<<"$summary"
    e2e_log "$name: $bad calls on files or sockets"
    e2e_close_and_wait "$id" "$pid" 30 || e2e_fail "the program did not end ($name)"
}

scroll_once cold
cold_bad=$bad
cached=$(find "$XDG_CACHE_HOME/zorvia/image" -name '*.jpg' 2>/dev/null | wc -l)
e2e_log "pictures cached after the cold run: $cached"
scroll_once warm
warm_bad=$bad
if [ "$check" = 1 ]; then
    e2e_expect_eq 0 "$cold_bad" "file and socket calls of the user-interface thread, cold cache"
    e2e_expect_eq 0 "$warm_bad" "file and socket calls of the user-interface thread, warm cache"
fi
e2e_pass
