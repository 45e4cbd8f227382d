#!/usr/bin/env bash
# The program as a screen reader and a keyboard user meet it, through the desktop's
# accessibility bus (AT-SPI, which Orca reads): every visible deal is a focusable button named
# with its title and price that can be pressed; Tab then Return opens a deal's details window,
# whose controls are named buttons and a link; a screen reader's press opens a deal too.
source "$(dirname "$0")/e2e-lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

e2e_init screen-reader
# The display's session bus is the test's own; the accessibility bus is started on it when
# asked for.
e2e_start_display
# What a running screen reader does: say so on the bus, so that programs register with it.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null || e2e_fail "no accessibility bus"
unset NO_AT_BRIDGE
e2e_start_vendor
e2e_install_program "$E2E_WORK/bin"
e2e_start_zorvia
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window"
reader() { timeout 60 /usr/bin/python3 "$here/screen_reader.py" "$@"; }

reader deals >"$E2E_WORK/deals.txt" || e2e_fail "the deals are not readable: $(cat "$E2E_WORK/deals.txt")"
e2e_log "ok: $(wc -l <"$E2E_WORK/deals.txt") deals read, the first: $(head -1 "$E2E_WORK/deals.txt")"

# The keyboard alone: Tab onto the second deal, Return opens it.
e2e_key "$main" Tab
e2e_key "$main" Return
details=$(e2e_wait_window '^frmItem$' 30) || e2e_fail "Tab then Return opened no details window"
reader details 和我联系 退出 || e2e_fail "the details window's controls are not named"
e2e_key "$details" Escape
for ((i = 0; i < 50; i++)); do
    [ -z "$(e2e_find_window '^frmItem$')" ] && break
    sleep 0.1
done
[ -z "$(e2e_find_window '^frmItem$')" ] || e2e_fail "Escape did not close the details window"

# A screen reader's press on the third deal opens it as a click would.
reader press 2 || e2e_fail "the deal could not be pressed"
e2e_wait_window '^frmItem$' 30 >/dev/null || e2e_fail "pressing a deal opened no details window"
e2e_log "ok: Tab and Return, and a reader's press, open deals"

e2e_close_and_wait "$main" "$E2E_ZORVIA_PID" 10 || e2e_fail "the program did not end on closing"
e2e_pass
