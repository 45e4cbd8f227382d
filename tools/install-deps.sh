#!/usr/bin/env bash
# Installs the Debian packages ZorviaII needs to build, run and test; does nothing when they
# are all present already.
set -euo pipefail

packages=(
    build-essential cmake pkg-config clang clang-format clang-tidy libclang-rt-dev ccache
    qt6-base-dev libfontconfig-dev libjpeg62-turbo-dev libxml2-dev libxml2-utils libpng-dev
    libgif-dev libcpp-httplib-dev libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
    fonts-arphic-uming fonts-wqy-zenhei fonts-urw-base35 fonts-dejavu-core
    xvfb xauth xdotool openbox xdg-utils x11-utils imagemagick
    tinyproxy nginx dnsmasq-base libnss-myhostname curl python3 openssl iproute2
    at-spi2-core python3-pyatspi dbus-daemon dbus-x11
    dpkg-dev file fakeroot appstream desktop-file-utils lintian locales
    stress-ng
    liblcms2-dev liblcms2-utils qt6-wayland weston xwayland strace
    libimage-exiftool-perl python3-pil libjpeg-turbo-progs
)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# The locales the regional-settings tests read the feed under, besides C: a comma radix with
# day-first dates, month-first dates with 12-hour words, and year-first dates.
test_locales=(de_DE en_US zh_CN)
generate_locales() {
    local name
    for name in "${test_locales[@]}"; do
        if ! locale -a 2>/dev/null | grep -qix "$name.utf-\?8"; then
            $sudo localedef -i "$name" -c -f UTF-8 "$name.UTF-8" || true
        fi
    done
}

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    generate_locales
    exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
generate_locales
