#!/usr/bin/env bash
# The real program shows cached deal pictures as browsers show them: the first six deals' tile
# pictures are files written by PIL (turned by their EXIF orientation, in Adobe RGB, Display P3
# and a press's CMYK), put in the cache before the start; the tiles in a screenshot and the
# first deal's details window must match PIL's view of each file, turned upright and converted
# to sRGB (tests/pictures/upright_and_colour), within half a level on average.
source "$(dirname "$0")/e2e-lib.sh"

fixtures=$(cd "$(dirname "$0")/../pictures/upright_and_colour" && pwd)
pictures=(adobe_rgb_orientation_6 orientation_6 cmyk_press_orientation_8 display_p3 orientation_3
    orientation_5)

e2e_init pictures-upright
e2e_start_display
e2e_install_program "$E2E_WORK/bin"
e2e_start_vendor
curl -s "$ZORVIA_SERVICE_URL/software/zor2_items.php" >"$E2E_WORK/feed.xml" ||
    e2e_fail "the stand-in service gave no feed"
mapfile -t urls < <(grep -o '<imagefile>[^<]*' "$E2E_WORK/feed.xml" | head -6 | sed 's/<imagefile>//')
[ "${#urls[@]}" -eq 6 ] || e2e_fail "the feed lists ${#urls[@]} pictures, not 6"

# A cached file is trusted: the tile and the details window take these, never the stand-in's.
cache="$XDG_CACHE_HOME/zorvia/image"
mkdir -p "$cache"
for i in "${!pictures[@]}"; do
    for suffix in _250x250.jpg _310x310.jpg; do
        name=$(printf '%s' "${urls[$i]}" | md5sum | cut -c1-32)$suffix
        cp "$fixtures/${pictures[$i]}.jpg" "$cache/$name"
    done
done

e2e_start_zorvia
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window"
sleep 1
e2e_screenshot "$main" "$E2E_WORK/main.png"
# The centre of the first tile's picture (see hostile-content.sh) opens its details window.
xdotool mousemove --window "$main" $((1 + 5 + 5 + 125)) $((1 + 5 + 45 + 83)) click 1
details=$(e2e_wait_window '^frmItem$' 30) || e2e_fail "no details window"
sleep 0.5
e2e_screenshot "$details" "$E2E_WORK/details.png"

/usr/bin/python3 - "$fixtures" "$E2E_WORK" "${pictures[@]}" <<'PY' || e2e_fail "a picture is not shown as PIL shows it"
import sys
from PIL import Image, ImageFilter

fixtures, work, names = sys.argv[1], sys.argv[2], sys.argv[3:]

def error(shot, left, top, expected):
    """Mean absolute difference of the worst channel after a 1-pixel blur."""
    part = shot.crop((left, top, left + expected.size[0], top + expected.size[1]))
    a = list(part.filter(ImageFilter.BoxBlur(1)).getdata())
    b = list(expected.filter(ImageFilter.BoxBlur(1)).getdata())
    return max(sum(abs(x[c] - y[c]) for x, y in zip(a, b)) / len(a) for c in range(3))

main = Image.open(work + "/main.png").convert("RGB")
details = Image.open(work + "/details.png").convert("RGB")
worst = 0.0
for i, name in enumerate(names):
    expected = Image.open("%s/%s.png" % (fixtures, name)).convert("RGB")
    # Tile i's picture box: the tile's frame, then 5 px in and 45 px down.
    e = error(main, 1 + 5 + 265 * (i % 3) + 5, 1 + 5 + 265 * (i // 3) + 45, expected)
    print("tile %d (%s): %.2f" % (i, name, e))
    worst = max(worst, e)
expected = Image.open("%s/%s.png" % (fixtures, names[0])).convert("RGB")
e = error(details, 216, 66, expected)  # the details window's picture box
print("details (%s): %.2f" % (names[0], e))
worst = max(worst, e)
sys.exit(0 if worst <= 0.5 else 1)
PY
e2e_pass
