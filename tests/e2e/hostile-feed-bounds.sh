#!/usr/bin/env bash
# Feeds built to make reading them cost minutes or gigabytes, served whole by the stand-in
# service: the main window comes up within 60 s of launch, the program's peak resident memory
# stays within 300 MiB, and SIGTERM ends it within 2 s, both 10 s after launch and while the
# feed is being read.
#   hostile-feed-bounds.sh SHAPE
# SHAPE:
#   attributes        an 8 MiB internal entity named from 20,000 attributes
#   empty-references  an entity of a million references to an empty one, used 2,000 times
#   children          a deal with 2,000,000 empty child elements (8 MiB)
#   entity-text       15 MiB of entity text, markup and references
source "$(dirname "$0")/e2e-lib.sh"

shape=$1
e2e_init "feed-bounds-$shape"
# In a build with AddressSanitizer, freed memory waits in the sanitizer's quarantine (up to
# 256 MiB) before it is used again, which no build users run does; without it the peak is the
# program's own, with the sanitizer's shadow on top. Other builds ignore the setting.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=0:thread_local_quarantine_size_kb=0"
e2e_start_display
feed="$E2E_WORK/feed.xml"
/usr/bin/python3 - "$shape" "$feed" <<'PYTHON' || e2e_fail "could not write the $shape feed"
import sys
shape, path = sys.argv[1], sys.argv[2]
def deal(i, inside="", nick="n"):
    return ("<d><nick>%s</nick><short_title>deal %d</short_title><price>1</price>"
            "<sprice>2</sprice><num_iid>%d</num_iid><sales_num>1</sales_num><stock>2</stock>"
            "<imagefile></imagefile><stop_time>2030-1-2 3:04:05</stop_time>%s</d>"
            % (nick, i, i, inside))
if shape == "attributes":
    body = '<!DOCTYPE deals [<!ENTITY big "%s">]><deals>' % ("x" * (8 << 20))
    body += "".join(deal(i, '<x a="&big;"/>' * 3334) for i in range(6))
elif shape == "empty-references":
    body = '<!DOCTYPE deals [<!ENTITY e ""><!ENTITY m "%s">]><deals>' % ("&e;" * 10**6)
    body += "".join(deal(i) for i in range(3))
    body += "".join(deal(100 + i, "", "&m;") for i in range(2000))
    body += "".join(deal(i) for i in range(3, 6))
elif shape == "children":
    body = "<deals>" + deal(0) + deal(1, "<x/>" * 2000000) + deal(2)
elif shape == "entity-text":
    body = '<!DOCTYPE deals [<!ENTITY e "e"><!ENTITY t "%s">]><deals>' % ("&e;<b/>" * ((15 << 20) // 7))
    body += deal(0) + deal(1, "", "&t;") + deal(2)
else:
    sys.exit("unknown shape " + shape)
open(path, "w").write(body + "</deals>")
PYTHON
e2e_log "feed of $(stat -c %s "$feed") bytes"
e2e_start_vendor --feed "$feed"
e2e_install_program "$E2E_WORK/bin"

# The process's peak resident memory (VmHWM, in kB), read every tenth of a second into FILE
# until it ends: the last reading is its peak.
watch_peak() {
    local pid=$1 file=$2
    (
        while kill -0 "$pid" 2>/dev/null; do
            awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null >"$file.new" &&
                [ -s "$file.new" ] && mv -f "$file.new" "$file"
            sleep 0.1
        done
    ) &
    E2E_PIDS+=("$!")
}

# A run of the program with the three signals at their defaults, as from a session.
launch() {
    e2e_spawn "$1" env --default-signal=TERM,INT,HUP "$E2E_ZORVIA"
    pid=$E2E_LAST_PID
    launched=$(date +%s%N)
    watch_peak "$pid" "$E2E_WORK/$1.peak"
}

since_launch_ms() { echo $((($(date +%s%N) - launched) / 1000000)); }

# SIGTERM now: the program must end within 2 s, with status 0.
terminate_within_2s() {
    local sent took
    sent=$(date +%s%N)
    kill -s TERM "$pid"
    e2e_wait_exit "$pid" 10 || e2e_fail "the program outlived SIGTERM ($1)"
    took=$((($(date +%s%N) - sent) / 1000000))
    e2e_log "SIGTERM $1: ended $took ms after it"
    [ "$took" -le 2000 ] || e2e_fail "SIGTERM $1 took $took ms"
    e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status after SIGTERM $1"
}

check_peak() {
    local kb
    kb=$(cat "$E2E_WORK/$1.peak" 2>/dev/null)
    [ -n "$kb" ] || e2e_fail "no memory reading of the $1 run"
    e2e_log "$1 run: peak resident memory $((kb / 1024)) MiB"
    [ "$kb" -le $((300 * 1024)) ] || e2e_fail "$1 run: peak resident memory $((kb / 1024)) MiB"
}

# The window within 60 s, the memory within 300 MiB, closed as a user would.
launch window
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window within 60 s of launch"
e2e_log "main window $(since_launch_ms) ms after launch"
e2e_close_and_wait "$main" "$pid" 10 || e2e_fail "the program did not end on closing"
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
check_peak window

# SIGTERM 10 s after launch.
launch ten-seconds
while (($(since_launch_ms) < 10000)); do sleep 0.1; done
terminate_within_2s "at 10 s"
check_peak ten-seconds

# SIGTERM as soon as the feed has been asked for, while it arrives and is read.
requests=$(grep -c '^GET /software/zor2_items.php' "$E2E_VENDOR_LOG")
launch reading
e2e_until 60 eval '[ "$(grep -c "^GET /software/zor2_items.php" "$E2E_VENDOR_LOG")" -gt '"$requests"' ]' ||
    e2e_fail "the feed was never asked for"
terminate_within_2s "while the feed is read"
check_peak reading
e2e_pass
