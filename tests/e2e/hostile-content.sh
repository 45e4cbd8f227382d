#!/usr/bin/env bash
# The program against a stand-in whose content is hostile (zorvia-vendor --misbehave MODE):
#   hostile-content.sh CASE
# CASE:
#   item-urls        most deals' item address is a local file, a desktop entry, another scheme
#                    or an option: the picture of each of the first six deals' details windows
#                    hands the desktop's opener only web pages, the hostile ones replaced by the
#                    marketplace's page of the deal and a good one exactly as the feed gave it
#   repeated-scans   every third deal's pictures repeat their last scan thousands of times: the
#                    window comes up, those pictures are refused and deleted, the others cached
source "$(dirname "$0")/e2e-lib.sh"

case_name=$1
e2e_init "content-$case_name"
e2e_start_display
e2e_install_program "$E2E_WORK/bin"

case $case_name in
item-urls)
    e2e_start_vendor --misbehave hostile-item-urls
    # The desktop's opener: records how many arguments it got and the first, one call a line.
    record="$E2E_WORK/opened.record"
    e2e_record_opener "$record"
    curl -s "$ZORVIA_SERVICE_URL/software/zor2_items.php" >"$E2E_WORK/feed.xml" ||
        e2e_fail "the stand-in service gave no feed"
    # What each of the first six deals must open: its own address when it is a web page, else
    # the marketplace's page of its id.
    LC_ALL=C awk -v market="$ZORVIA_SERVICE_URL/market/item/item.htm?id=" '
        function field(name,   s) {
            s = $0
            if (!sub(".*<" name ">", "", s)) return ""
            sub("</" name ">.*", "", s)
            return s
        }
        /<item>/ { num = ""; url = "" }
        /<num_iid>/ { num = field("num_iid") }
        /<itemurl>/ { url = field("itemurl") }
        /<\/item>/ {
            if (n < 6) print "1 " (url ~ /^https?:\/\/[^\/]/ ? url : market num)
            n++
        }' "$E2E_WORK/feed.xml" >"$E2E_WORK/expected.record"
    hostile=$(LC_ALL=C grep -c '<itemurl>\(file:\|/usr\|apt:\|javascript:\|-v\|http:///\|FILE:\)' \
        "$E2E_WORK/feed.xml")
    [ "$hostile" -ge 4 ] || e2e_fail "the feed carries no hostile item addresses ($hostile)"
    e2e_start_zorvia
    main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window"
    sleep 1
    for index in 0 1 2 3 4 5; do
        # The centre of tile i's picture (see tests/e2e_details/details-window.sh).
        xdotool mousemove --window "$main" $((1 + 5 + 265 * (index % 3) + 5 + 125)) \
            $((1 + 5 + 265 * (index / 3) + 45 + 83)) click 1
        details=$(e2e_wait_window '^frmItem$' 30) || e2e_fail "no details window for deal $index"
        sleep 0.3
        # The window's picture opens the item page, sold out or not.
        xdotool mousemove --window "$details" 372 170 click 1
        for ((i = 0; i < 100; i++)); do
            [ "$(wc -l <"$record" 2>/dev/null || echo 0)" -gt "$index" ] &&
                [ -z "$(e2e_find_window '^frmItem$')" ] && break
            sleep 0.1
        done
        [ -z "$(e2e_find_window '^frmItem$')" ] || e2e_fail "deal $index: the window stayed open"
    done
    e2e_expect_eq "$(cat "$E2E_WORK/expected.record")" "$(cat "$record")" "addresses opened"
    ! grep -v ' https\?://' "$record" || e2e_fail "something but a web page reached the desktop"
    ;;
repeated-scans)
    e2e_start_vendor --misbehave repeated-scans
    e2e_start_zorvia
    main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window within 60 s of launch"
    sleep 2
    cache="$XDG_CACHE_HOME/zorvia/image"
    bad=0 good=0
    while read -r path; do
        name="$(printf '%s' "$ZORVIA_SERVICE_URL${path%_250x250.jpg}" | md5sum | cut -c1-32)_250x250.jpg"
        if grep -qF "GET $path misbehaving" "$E2E_VENDOR_LOG"; then
            [ ! -e "$cache/$name" ] || e2e_fail "the refused picture $path is still cached"
            bad=$((bad + 1))
        else
            [ -s "$cache/$name" ] || e2e_fail "the good picture $path is not cached"
            good=$((good + 1))
        fi
    done < <(grep -o '^GET /pic/[^ ]*_250x250.jpg' "$E2E_VENDOR_LOG" | cut -c5- | sort -u)
    [ "$bad" -ge 3 ] && [ "$good" -ge 3 ] || e2e_fail "too few pictures of either kind ($bad, $good)"
    e2e_log "ok: $bad pictures of repeated scans refused and deleted, $good good ones cached"
    ;;
*)
    e2e_fail "unknown case $case_name"
    ;;
esac

e2e_close_and_wait "$main" "$E2E_ZORVIA_PID" 10 || e2e_fail "the program did not end on closing"
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
e2e_pass
