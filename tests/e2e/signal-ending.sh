#!/usr/bin/env bash
# A signal ends the program as its closed window does: SIGTERM, SIGINT or SIGHUP, sent while
# picture downloads are under way (the service never answers a picture), while the splash is
# up and the feed request blocks the start, or before any window while the version request waits
# for an answer that never comes, ends it with status 0, no partial picture file left behind,
# and the lock free for the next launch.
#   signal-ending.sh SIGNAL WHEN
# SIGNAL is TERM, INT or HUP; WHEN is downloads (the main window up, its pictures downloading),
# splash (the feed request waiting behind the splash), version (the version request waiting),
# first-pictures (the first screen's pictures awaited before the window), feed-reading (a feed
# built to be slow to read, being read) or silent-bus (the version request waiting while the
# session bus accepts and never answers: a helper thread stuck in the bus library, and the
# user-interface thread behind it). These last three end within 2 s.
source "$(dirname "$0")/e2e-lib.sh"

signal=$1
when=$2
e2e_init "signal-$signal-$when"
e2e_start_display
hold="$E2E_WORK/hold-feed"
case $when in
downloads) e2e_start_vendor --misbehave silent-pictures ;;
splash)
    touch "$hold"
    e2e_start_vendor --hold-feed "$hold"
    ;;
version | silent-bus) e2e_start_vendor --misbehave silent-version ;;
first-pictures) e2e_start_vendor --misbehave silent-pictures ;;
feed-reading)
    # One large internal entity named in an attribute of every one of many elements.
    /usr/bin/python3 - "$E2E_WORK/slow-feed.xml" <<'PYTHON'
import sys
with open(sys.argv[1], "w") as feed:
    feed.write('<?xml version="1.0"?>\n<!DOCTYPE deals [<!ENTITY big "')
    feed.write("x" * (8 << 20))
    feed.write('">]>\n<deals>')
    feed.write('<deal a="&big;"><nick>n</nick></deal>' * 20000)
    feed.write("</deals>\n")
PYTHON
    e2e_start_vendor --feed "$E2E_WORK/slow-feed.xml"
    ;;
*) e2e_fail "unknown moment $when" ;;
esac
e2e_install_program "$E2E_WORK/bin"

partial_files() { find "$E2E_WORK" -name '*.part.jpg' 2>/dev/null; }

bus_address=${DBUS_SESSION_BUS_ADDRESS:-}
if [ "$when" = silent-bus ]; then
    e2e_spawn silent-bus /usr/bin/python3 "$(dirname "$0")/silent_session_bus.py" "$E2E_WORK/silent-bus"
    e2e_until 10 test -S "$E2E_WORK/silent-bus" || e2e_fail "the silent bus did not start"
    bus_address="unix:path=$E2E_WORK/silent-bus"
fi

# A shell's background job ignores SIGINT; the program keeps a signal ignored at its start, so
# it is started with the three at their defaults, as from a terminal or a session.
e2e_spawn zorvia env --default-signal=TERM,INT,HUP DBUS_SESSION_BUS_ADDRESS="$bus_address" \
    "$E2E_ZORVIA"
pid=$E2E_LAST_PID
e2e_log "started $E2E_ZORVIA (pid $pid)"

case $when in
downloads)
    main=$(e2e_wait_window '^ZorviaⅡ$' 90) || e2e_fail "the main window never appeared"
    e2e_until 30 eval '[ -n "$(partial_files)" ]' || e2e_fail "no download under way"
    e2e_log "ok: $(partial_files | wc -l) partial files while the pictures download"
    ;;
splash)
    # The version has been read when the splash shows; the main window is being built behind
    # it, its feed request held by the service.
    e2e_wait_window '^frmLoad' 60 >/dev/null || e2e_fail "the splash never appeared"
    ;;
version | silent-bus)
    e2e_until 30 grep -q '^GET /software/zor_version.php' "$E2E_VENDOR_LOG" ||
        e2e_fail "the version was never asked for"
    # Well into the wait, as a user who gives up on a stuck start would be.
    [ "$when" = version ] || sleep 3
    ;;
first-pictures)
    e2e_until 30 grep -q '_250x250.jpg' "$E2E_VENDOR_LOG" ||
        e2e_fail "the first screen's pictures were never asked for"
    [ -z "$(e2e_find_window '^ZorviaⅡ$')" ] || e2e_fail "the window came before its pictures"
    ;;
feed-reading)
    e2e_until 30 grep -q '^GET /software/zor2_items.php' "$E2E_VENDOR_LOG" ||
        e2e_fail "the feed was never asked for"
    # The feed has arrived and is being read.
    sleep 2
    ;;
esac

sent=$(date +%s%N)
kill -s "$signal" "$pid"
e2e_wait_exit "$pid" 10 || e2e_fail "the program outlived SIG$signal"
took=$((($(date +%s%N) - sent) / 1000000))
e2e_log "ended $took ms after SIG$signal"
# The version request would have waited out its own 10 s limit; the signal ends it at once.
[ "$when" != version ] || [ "$took" -lt 5000 ] ||
    e2e_fail "SIG$signal ended the waiting version request only after $took ms"
case $when in
first-pictures | feed-reading | silent-bus)
    [ "$took" -lt 2000 ] || e2e_fail "SIG$signal took $took ms to end the program"
    ;;
esac
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
e2e_expect_eq "" "$(partial_files)" "partial files left"
[ "$when" = splash ] && rm -f "$hold"
[ -z "$(e2e_find_window '^ZorviaⅡ$')" ] || e2e_fail "a main window is still shown"

# The lock went with it: the next launch starts.
e2e_start_zorvia second
main=$(e2e_wait_window '^ZorviaⅡ$' 90) || e2e_fail "the next launch did not start"
e2e_log "ok: the next launch shows its main window $main"
e2e_close_and_wait "$main" "$E2E_ZORVIA_PID" 30 || e2e_fail "the next launch did not end"
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "next launch's exit status"
e2e_pass
