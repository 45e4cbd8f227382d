#!/usr/bin/env bash
# The program on a Wayland desktop: Debian's weston on its headless backend (pixman, no GPU),
# started by the test in the test's own runtime folder, with XWayland, where the program runs as
# an X11 client, or without it, where it comes up as a Wayland client and the compositor places
# its windows. What the user sees is read from weston's screenshots of the whole screen: the
# splash's version line in every screenshot the splash shows in from the first one on (never its
# placeholder "Label1"), then the grid of deals with their pictures, then a deal's borderless
# details window. The platform Qt loaded is read from the program's mapped libraries. A signal
# ends the program with status 0.
#   wayland-desktop.sh xwayland|native
source "$(dirname "$0")/e2e-lib.sh"

mode=${1:-}
case "$mode" in
    xwayland | native) ;;
    *)
        echo "usage: $0 xwayland|native" >&2
        exit 2
        ;;
esac
for tool in weston weston-screenshooter; do
    command -v "$tool" >/dev/null || {
        echo "$tool is not installed: skipped"
        exit 77
    }
done
if [ "$mode" = xwayland ] && ! command -v Xwayland >/dev/null; then
    echo "Xwayland is not installed: skipped"
    exit 77
fi

e2e_init "wayland-$mode"
# A Wayland session: nothing of X11 but what XWayland gives, no platform named by the user.
unset DISPLAY QT_QPA_PLATFORM
export XDG_SESSION_TYPE=wayland
export WAYLAND_DISPLAY=wayland-zorvia
# A session bus, as in e2e_start_display, with the accessibility bus on: a deal is opened as a
# screen reader opens it, there being no way to click into a headless weston.
eval "$(dbus-launch --sh-syntax)" || e2e_fail "no session bus"
E2E_PIDS+=("$DBUS_SESSION_BUS_PID")
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null || e2e_fail "no accessibility bus"
unset NO_AT_BRIDGE

# --debug lets a client take screenshots (weston's screenshooter protocol).
with_xwayland=()
[ "$mode" = xwayland ] && with_xwayland=(--xwayland)
e2e_spawn weston weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --use-pixman \
    --debug --width=1024 --height=768 --idle-time=0 "${with_xwayland[@]}"
e2e_until 20 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || e2e_fail "weston did not start"
if [ "$mode" = xwayland ]; then
    xserver_display() {
        DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' \
            "$E2E_WORK/weston.out" | head -n 1)
        [ -n "$DISPLAY" ]
    }
    e2e_until 20 xserver_display || e2e_fail "weston started no XWayland"
    export DISPLAY
fi
e2e_log "weston on $WAYLAND_DISPLAY${DISPLAY:+, XWayland on $DISPLAY}"

hold="$E2E_WORK/hold-feed"
touch "$hold"
e2e_start_vendor --version 3.0.0.0 --hold-feed "$hold"
e2e_install_program "$E2E_WORK/bin"
mkdir -p "$E2E_WORK/shots"

# shoot NAME: the whole screen as $E2E_WORK/NAME.png.
shoot() {
    rm -f "$E2E_WORK"/shots/*.png
    (cd "$E2E_WORK/shots" && weston-screenshooter) >/dev/null 2>&1 || return 1
    mv "$E2E_WORK"/shots/*.png "$E2E_WORK/$1.png" 2>/dev/null
}
find_picture() {
    QT_QPA_PLATFORM=offscreen "$ZORVIA_E2E_TOOL" find-picture "$@" 2>/dev/null
}

# The screen is recorded from the launch on, as fast as weston hands out screenshots (about
# eight a second), until the splash has been seen for a while; then every screenshot it shows in
# is read, the first frames included. The feed is held, so the splash stays up meanwhile.
record_screen() {
    local i=0
    while [ ! -e "$E2E_WORK/stop-recording" ]; do
        i=$((i + 1))
        shoot "shot-$i" || true
    done
}
e2e_start_zorvia
record_screen &
recorder=$!
E2E_PIDS+=("$recorder")
# The number of the recorder's latest screenshot; 0 before the first.
last_shot() {
    find "$E2E_WORK" -maxdepth 1 -name 'shot-*.png' | sed 's/.*shot-\([0-9]*\)\.png$/\1/' |
        sort -n | tail -n 1 | grep . || echo 0
}
splash_in_latest() {
    kill -0 "$E2E_ZORVIA_PID" 2>/dev/null || {
        e2e_wait_exit "$E2E_ZORVIA_PID" 1
        e2e_fail "the program ended (status $E2E_EXIT_STATUS) before its splash showed"
    }
    find_picture --shot "$E2E_WORK/shot-$(last_shot).png" --picture splash >/dev/null
}
e2e_until 40 splash_in_latest || e2e_fail "the splash never showed"
sleep 2
touch "$E2E_WORK/stop-recording"
wait "$recorder"
splash_shots=0
shots=0
for ((i = 1; i <= $(last_shot); i++)); do
    shot="$E2E_WORK/shot-$i.png"
    [ -f "$shot" ] || continue
    shots=$((shots + 1))
    find_picture --shot "$shot" --picture splash --crop "$E2E_WORK/splash.png" >/dev/null || continue
    splash_shots=$((splash_shots + 1))
    ((splash_shots > 1)) || e2e_log "the splash first shows in $(basename "$shot")"
    QT_QPA_PLATFORM=offscreen "$ZORVIA_E2E_TOOL" splash-text --shot "$E2E_WORK/splash.png" \
        --expect V:3.0.0.0 --unlike Label1 --unlike V: --tolerance 24 >"$E2E_WORK/splash.log" 2>&1 ||
        e2e_fail "$(basename "$shot"): the splash does not read V:3.0.0.0: $(cat "$E2E_WORK/splash.log")"
done
e2e_log "ok: the splash reads V:3.0.0.0 in all $splash_shots of $shots screenshots it shows in"
n=0

case "$mode" in
    xwayland) platform=libqxcb.so ;;
    native) platform=libqwayland ;;
esac
grep -q "$platform" "/proc/$E2E_ZORVIA_PID/maps" ||
    e2e_fail "Qt's platform is not $platform: $(grep -o 'platforms/[^ ]*' "/proc/$E2E_ZORVIA_PID/maps" | sort -u)"
e2e_log "ok: the program runs on $platform"

# The grid: tiles side by side 265 pixels apart, told by their buy buttons (a sold-out tile has
# none), showing their deals' pictures rather than the placeholder's grey.
rm -f "$hold"
grid_shown() {
    n=$((n + 1))
    shoot "grid-$n" || return 1
    find_picture --shot "$E2E_WORK/grid-$n.png" --picture but1 >"$E2E_WORK/buttons" || return 1
    [ "$(wc -l <"$E2E_WORK/buttons")" -ge 4 ] || return 1
    # Every button at a whole number of tiles from the first; the area the tiles cover.
    read -r left top right bottom < <(awk 'NR == 1 { x0 = $1; y0 = $2; l = r = $1; t = b = $2 }
        { if (($1 - x0) % 265 || ($2 - y0) % 265) bad = 1
          if ($1 < l) l = $1; if ($1 > r) r = $1; if ($2 < t) t = $2; if ($2 > b) b = $2 }
        END { if (!bad) print l - 168, t - 220, r - 168 + 260, b - 220 + 260 }' "$E2E_WORK/buttons")
    [ -n "${bottom:-}" ] || return 1
    grey=$(convert "$E2E_WORK/grid-$n.png" -crop "$((right - left))x$((bottom - top))+$left+$top" \
        +repage -fill black +opaque '#E8E8E8' -fill white -opaque '#E8E8E8' \
        -format '%[fx:mean*100]' info:)
    awk -v g="$grey" 'BEGIN { exit !(g < 3) }'
}
e2e_until 60 grid_shown || e2e_fail "no grid of deals with pictures in grid-$n.png: \
$(tr '\n' ' ' <"$E2E_WORK/buttons"), placeholder grey ${grey:-?}%"
e2e_log "ok: $(wc -l <"$E2E_WORK/buttons") tiles with buy buttons, placeholder grey ${grey}%"
if find_picture --shot "$E2E_WORK/grid-$n.png" --picture splash >/dev/null; then
    e2e_fail "the splash is still shown beside the main window"
fi

# The borderless details window: shown wherever the window system puts it (over the main window
# under XWayland, where the compositor likes as a Wayland client), with its join and exit
# buttons in their places.
timeout 60 /usr/bin/python3 "$(dirname "$0")/screen_reader.py" press 1 >"$E2E_WORK/press.log" 2>&1 ||
    e2e_fail "the deal could not be pressed: $(cat "$E2E_WORK/press.log")"
details_shown() {
    n=$((n + 1))
    shoot "details-$n" || return 1
    join=$(find_picture --shot "$E2E_WORK/details-$n.png" --picture c1 | head -n 1)
    quit=$(find_picture --shot "$E2E_WORK/details-$n.png" --picture d1 | head -n 1)
    [ -n "$join" ] && [ -n "$quit" ] || return 1
    read -r jx jy <<<"$join"
    read -r qx qy <<<"$quit"
    [ "$((qx - jx)) $((qy - jy))" = "322 213" ]
}
e2e_until 30 details_shown || e2e_fail "no details window in details-$n.png (join ${join:-none}, exit ${quit:-none})"
e2e_log "ok: the details window shows, its join button at $join"

kill -TERM "$E2E_ZORVIA_PID"
e2e_wait_exit "$E2E_ZORVIA_PID" 10 || e2e_fail "zorvia did not end within 10 s of SIGTERM"
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
e2e_pass
