#!/usr/bin/env bash
# A program started while the service is down (at login, before the network is up): the window
# comes up with the status bar saying the deals will be loaded later, and once the service
# answers on its port the deals appear with no user action and the status bar is cleared. Both
# read through the accessibility bus, as a screen reader user meets them.
source "$(dirname "$0")/e2e-lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

e2e_init feed-comes-back
down_seconds=${1:-8}
e2e_start_display
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null || e2e_fail "no accessibility bus"
unset NO_AT_BRIDGE
# A port nobody listens on yet.
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export ZORVIA_SERVICE_URL="http://127.0.0.1:$port"
e2e_install_program "$E2E_WORK/bin"
started=$SECONDS
e2e_start_zorvia
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window"
reader() { timeout 60 /usr/bin/python3 "$here/screen_reader.py" "$@"; }

status=$(reader status) || e2e_fail "the status bar is not readable: $status"
e2e_log "status bar: $status"
case "$status" in
    团购列表暂时无法载入，稍后自动重试：?*) ;;
    *) e2e_fail "the status bar does not say the deals will come later: '$status'" ;;
esac

sleep $((down_seconds - (SECONDS - started) > 0 ? down_seconds - (SECONDS - started) : 0))
e2e_start_vendor --port "$port"
back=$(date +%s.%N)
reader deals >"$E2E_WORK/deals.txt" || e2e_fail "no deals appeared: $(cat "$E2E_WORK/deals.txt")"
shown=$(date +%s.%N)
e2e_log "ok: $(wc -l <"$E2E_WORK/deals.txt") deals $(/usr/bin/python3 -c "print('%.1f' % ($shown - $back))") s after the service came back"
status=$(reader status)
[ -z "$status" ] || e2e_fail "the status bar still says '$status'"

e2e_close_and_wait "$main" "$E2E_ZORVIA_PID" 10 || e2e_fail "the program did not end on closing"
e2e_pass
