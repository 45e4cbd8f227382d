#!/usr/bin/env bash
# The real program where threads cannot be made: run as an unprivileged user whose process limit
# (prlimit --nproc) leaves it only a few tasks beyond those the user already has.
#   thread-limit.sh MODE
# tight (8 tasks): some threads cannot be made (the toolkit reports them), yet the window comes
# up with the deals (their pictures are asked for). starved (3 tasks): the program's helper
# threads cannot all be made, and neither can the toolkit's own session-bus thread, without which
# the toolkit waits for good as it makes the first window. Either way the program does not abort
# for want of a thread, a SIGTERM ends it within 2 s with status 0 (the toolkit's own waits for
# its missing threads, its painting's included, do not hold it), and the lock is free for the
# next launch.
# Needs root, to start the program as another user (the limit binds no superuser); exits 77,
# ctest's "skipped", elsewhere.
source "$(dirname "$0")/e2e-lib.sh"

mode=$1
case $mode in
tight) tasks=8 ;;
starved) tasks=3 ;;
*) echo "unknown mode $mode" >&2; exit 2 ;;
esac
[ "$(id -u)" = 0 ] || { echo "skipped: only root can run the program as another user" >&2; exit 77; }
user=nobody
id "$user" >/dev/null 2>&1 || { echo "skipped: no user $user" >&2; exit 77; }

e2e_init "thread-limit-$mode"
e2e_start_display
e2e_start_vendor
e2e_install_program "$E2E_WORK/bin"

# The user's own home, runtime folder and caches; the program folder readable to it.
chmod 755 "$E2E_WORK"
user_home="$E2E_WORK/user-home"
mkdir -p "$user_home/.config" "$user_home/.cache" "$user_home/runtime"
chmod 700 "$user_home/runtime"
chown -R "$user" "$user_home"

# The limit counts every task of the user, so the ones it has already are added.
limit=$(($(ps -L -u "$user" --no-headers 2>/dev/null | wc -l) + tasks))
e2e_log "the user may have $limit tasks"
# No session bus to reach: the bus is none of this test's business.
e2e_spawn zorvia env HOME="$user_home" XDG_CONFIG_HOME="$user_home/.config" \
    XDG_CACHE_HOME="$user_home/.cache" XDG_RUNTIME_DIR="$user_home/runtime" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_WORK/no-bus" \
    setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    prlimit --nproc="$limit" "$E2E_ZORVIA"
pid=$E2E_LAST_PID
e2e_log "started $E2E_ZORVIA as $user (pid $pid)"

case $mode in
tight)
    main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "the main window never appeared"
    e2e_log "ok: the main window $main is up"
    e2e_until 30 grep -q '_250x250.jpg' "$E2E_VENDOR_LOG" || e2e_fail "no deal's picture asked for"
    e2e_log "ok: the deals are shown, their pictures asked for"
    ;;
starved)
    e2e_until 30 grep -q '^GET /software/zor_version.php' "$E2E_VENDOR_LOG" ||
        e2e_fail "the version was never asked for"
    ;;
esac
sleep 3
kill -0 "$pid" 2>/dev/null || {
    wait "$pid"
    e2e_fail "the program ended by itself with status $?"
}
e2e_log "ok: no abort for want of a thread"
sent=$(date +%s%N)
kill -TERM "$pid"
e2e_wait_exit "$pid" 10 || e2e_fail "the program outlived SIGTERM"
took=$((($(date +%s%N) - sent) / 1000000))
e2e_log "ended $took ms after SIGTERM"
[ "$took" -lt 2000 ] || e2e_fail "SIGTERM took $took ms to end the program"
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
grep -E 'terminate called|Aborted' "$E2E_WORK/zorvia.out" && e2e_fail "the program aborted"

# The lock went with it: the next launch, without the limit, starts.
e2e_start_zorvia second
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "the next launch did not start"
e2e_close_and_wait "$main" "$E2E_ZORVIA_PID" 30 || e2e_fail "the next launch did not end"
e2e_pass
