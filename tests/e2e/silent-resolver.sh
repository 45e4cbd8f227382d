#!/usr/bin/env bash
# The program with a resolver that never answers: run through with-silent-resolver.sh, the
# service is addressed by a host name nobody answers for. The version request gives up within
# its 10 s (normal start), the feed request at its deadline, and the main window is up within a
# minute of launch; closing it ends the program within 2 s. The last line printed is the
# measured row: seconds to the main window, peak resident MiB, seconds the version request
# waited for its name, milliseconds from closing to the end.
#   with-silent-resolver.sh bash silent-resolver.sh
source "$(dirname "$0")/e2e-lib.sh"

[ -n "${ZORVIA_SILENT_RESOLVER_LOG:-}" ] || { echo "run through with-silent-resolver.sh" >&2; exit 2; }
name=deals.zorvia-vendor.test
e2e_init silent-resolver
e2e_start_display
e2e_start_vendor
export ZORVIA_SERVICE_URL="http://$name:$E2E_VENDOR_PORT"
e2e_install_program "$E2E_WORK/bin"

started=$(date +%s%N)
e2e_start_zorvia
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window within 60 s of launch"
shown=$(date +%s%N)
window_s=$(echo "($shown - $started) / 1000000000" | bc -l)
e2e_log "main window after $((($shown - $started) / 1000000)) ms"

grep -q " $name\$" "$ZORVIA_SILENT_RESOLVER_LOG" || e2e_fail "the service's name was never asked for"
! grep -q '^GET ' "$E2E_VENDOR_LOG" || e2e_fail "a request reached the service without its name"
# Each resolution asks from a port of its own: the version request's ends where the next
# (the feed's) begins.
version_s=$(awk -v n="$name" '$4 == n {
        if (first == "") { first = $1; port = $2 }
        else if ($2 != port) { printf "%.1f", $1 - first; found = 1; exit }
    } END { if (!found) print "none" }' "$ZORVIA_SILENT_RESOLVER_LOG")
e2e_log "the version request waited $version_s s for its name"
[ "$version_s" != none ] || e2e_fail "no second resolution: the start never went past the version"
# The span runs from the version's first query to the feed's, so it holds the program's own steps
# between the two as well; a loaded machine stretches those by a second or more. 12 s still tells
# the version's 10 s apart from the next bound a silent name could run into (30 s).
awk -v s="$version_s" 'BEGIN { exit !(s <= 12) }' || e2e_fail "version request took $version_s s"

sleep 1
peak=$(awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$E2E_ZORVIA_PID/status")
e2e_close_window "$main"
closed=$(date +%s%N)
e2e_wait_exit "$E2E_ZORVIA_PID" 2 || e2e_fail "the program outlived its closed main window by 2 s"
ended_ms=$((($(date +%s%N) - closed) / 1000000))
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
printf 'row: %.1f %s %s %s\n' "$window_s" "$peak" "$version_s" "$ended_ms"
e2e_pass
