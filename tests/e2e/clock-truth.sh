#!/usr/bin/env bash
# The countdown against the wall clock, as a user reads it: the real program in the zone of
# Europe/Berlin, paused (SIGSTOP and SIGCONT, as a suspended laptop or a busy machine pauses it),
# then a deal's details window opened and its countdown read through the accessibility bus at
# the moment the real time left is taken from the zone database. Deals: one ending in two hours,
# one after the change to summer time, one that ended 94 seconds ago.
source "$(dirname "$0")/e2e-lib.sh"
here=$(cd "$(dirname "$0")" && pwd)

e2e_init clock-truth
export TZ=Europe/Berlin
pause_seconds=${1:-6}

# The feed, with stop times in the service's plain form, local to the zone.
read -r soon ended < <(/usr/bin/python3 - <<'PY'
import datetime, zoneinfo
now = datetime.datetime.now(zoneinfo.ZoneInfo("Europe/Berlin"))
fmt = "%Y-%m-%d %H:%M:%S"
print((now + datetime.timedelta(hours=2)).strftime(fmt).replace(" ", "T"),
      (now - datetime.timedelta(seconds=94)).strftime(fmt).replace(" ", "T"))
PY
)
soon=${soon/T/ }
ended=${ended/T/ }
summer="2027-04-01 12:00:00"
item() {
    printf '<item><nick>钟表店</nick><short_title>%s</short_title><full_title>%s</full_title>' "$1" "$1"
    printf '<price>10.00</price><sprice>20.00</sprice><num_iid>%s</num_iid><itemurl></itemurl>' "$2"
    printf '<sales_num>1</sales_num><stock>100</stock><imagefile></imagefile>'
    printf '<stop_time>%s</stop_time></item>' "$3"
}
{
    printf '<?xml version="1.0" encoding="UTF-8"?><items>'
    item "两小时后结束" 1001 "$soon"
    item "夏令时后结束" 1002 "$summer"
    item "已经结束" 1003 "$ended"
    item "第四件" 1004 "$soon"
    printf '</items>'
} >"$E2E_WORK/feed.xml"

e2e_start_display
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null || e2e_fail "no accessibility bus"
unset NO_AT_BRIDGE
e2e_start_vendor --feed "$E2E_WORK/feed.xml"
e2e_install_program "$E2E_WORK/bin"
e2e_start_zorvia
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window"
reader() { timeout 60 /usr/bin/python3 "$here/screen_reader.py" "$@"; }

# Off the clock for a while, as a suspended machine is.
kill -STOP "$E2E_ZORVIA_PID"
sleep "$pause_seconds"
kill -CONT "$E2E_ZORVIA_PID"
e2e_log "paused for $pause_seconds s"

# within DEAL STOP LIMIT: opens the deal, reads its countdown, and checks the difference from
# the real time left; closes the window again.
within() {
    local deal=$1 stop=$2 limit=$3 out diff details i
    reader press "$deal" >/dev/null || e2e_fail "the deal $deal could not be pressed"
    details=$(e2e_wait_window '^frmItem$' 30) || e2e_fail "$deal: no details window"
    out=$(reader countdown "$stop") || e2e_fail "$deal: the countdown is not readable: $out"
    e2e_log "$deal: shown $out"
    diff=${out##* diff }
    /usr/bin/python3 -c "import sys; sys.exit(0 if abs(float('$diff')) <= $limit else 1)" ||
        e2e_fail "$deal: the countdown is $diff s off the wall clock ($out)"
    e2e_key "$details" Escape
    for ((i = 0; i < 50; i++)); do
        [ -z "$(e2e_find_window '^frmItem$')" ] && break
        sleep 0.1
    done
}
within 两小时后结束 "$soon" 1.0
within 夏令时后结束 "$summer" 1.0
# An ended deal reads 0 and stays there.
within 已经结束 "$ended" 0.0
e2e_log "ok: the countdowns keep to the wall clock after a pause of $pause_seconds s"

e2e_close_and_wait "$main" "$E2E_ZORVIA_PID" 10 || e2e_fail "the program did not end on closing"
e2e_pass
