#!/usr/bin/env bash
# The program against nginx, the web server people run, serving a static copy of the service:
# the version, the feed and the pictures fetched once from the stand-in with curl. The feed
# comes chunked (nginx's SSI filter drops the length), the pictures with their length on kept
# connections, and two pictures come as nginx's own error pages: one is missing (404), one
# location answers 500.
#   real-nginx.sh CASE
# CASE: http, or tls1.2 / tls1.3 (HTTPS with only that protocol, an authority made for the run)
# Checked: the deals load and the pictures served are cached, over the protocol asked for; the
# pictures whose replies were error pages are not; a connection carried several requests; and
# closing the window ends the program with status 0.
source "$(dirname "$0")/e2e-lib.sh"

case_name=$1
case $case_name in
http | tls1.2 | tls1.3) ;;
*) echo "unknown case $case_name" >&2; exit 2 ;;
esac
command -v nginx >/dev/null || { echo "skipped: nginx is not installed" >&2; exit 77; }
e2e_init "nginx-$case_name"

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The static copy, with links to nginx.
port=$(free_port)
scheme=http
[ "$case_name" = http ] || scheme=https
root="$E2E_WORK/www"
mkdir -p "$root/software" "$root/pic"
e2e_start_vendor
vendor="http://127.0.0.1:$E2E_VENDOR_PORT"
curl -fsS -o "$root/software/zor_version.php" "$vendor/software/zor_version.php" &&
    curl -fsS -H "Host: localhost:$port" -o "$root/feed.xml" "$vendor/software/zor2_items.php" ||
    e2e_fail "could not copy the service"
LC_ALL=C sed "s#http://localhost:$port/#$scheme://localhost:$port/#g" "$root/feed.xml" \
    >"$root/software/zor2_items.php"
ids=$(LC_ALL=C grep -ao "localhost:$port/pic/[0-9]*\.jpg" "$root/software/zor2_items.php" |
    sed 's#.*/pic/##; s#\.jpg$##')
[ -n "$ids" ] || e2e_fail "the feed holds no pictures"
for id in $ids; do
    for size in 250x250 310x310; do
        curl -fsS -o "$root/pic/$id.jpg_$size.jpg" "$vendor/pic/$id.jpg_$size.jpg" ||
            e2e_fail "could not copy picture $id"
    done
done
missing=$(echo "$ids" | sed -n 1p)
failing=$(echo "$ids" | sed -n 2p)
rm "$root/pic/$missing.jpg_250x250.jpg"
e2e_stop "$E2E_VENDOR_PID"
: >"$E2E_VENDOR_LOG"

listen="listen 127.0.0.1:$port;"
if [ "$case_name" != http ]; then
    tls="$E2E_WORK/tls"
    e2e_make_certificates "$tls"
    export SSL_CERT_FILE="$tls/ca.pem" SSL_CERT_DIR="$tls"
    protocol=TLSv${case_name#tls}
    listen="listen 127.0.0.1:$port ssl;
        ssl_certificate $tls/server.pem;
        ssl_certificate_key $tls/server.key;
        ssl_protocols $protocol;"
fi
access="$E2E_WORK/access.log"
user=""
[ "$(id -u)" = 0 ] && user="user root;"
cat >"$E2E_WORK/nginx.conf" <<CONF
$user
daemon off;
worker_processes 1;
pid $E2E_WORK/nginx.pid;
error_log $E2E_WORK/nginx-error.log info;
events { worker_connections 64; }
http {
    log_format e2e '\$request_method \$uri \$status \$connection \$connection_requests \$ssl_protocol';
    access_log $access e2e;
    client_body_temp_path $E2E_WORK/nginx-body;
    proxy_temp_path $E2E_WORK/nginx-proxy;
    fastcgi_temp_path $E2E_WORK/nginx-fastcgi;
    uwsgi_temp_path $E2E_WORK/nginx-uwsgi;
    scgi_temp_path $E2E_WORK/nginx-scgi;
    keepalive_timeout 30s;
    server {
        $listen
        root $root;
        default_type text/plain;
        location = /software/zor2_items.php {
            default_type "text/xml; charset=GBK";
            ssi on;
            ssi_types *;
        }
        location = /pic/$failing.jpg_250x250.jpg { return 500; }
        location /pic/ { default_type image/jpeg; }
    }
}
CONF
e2e_spawn nginx nginx -p "$E2E_WORK" -e "$E2E_WORK/nginx-error.log" -c "$E2E_WORK/nginx.conf"
export ZORVIA_SERVICE_URL="$scheme://localhost:$port"
answering() {
    curl -fs -o /dev/null --cacert "${SSL_CERT_FILE:-/dev/null}" "$ZORVIA_SERVICE_URL/$1"
}
e2e_until 20 answering software/zor_version.php || e2e_fail "nginx did not start"
framing=$(curl -sS -D - -o /dev/null --cacert "${SSL_CERT_FILE:-/dev/null}" \
    "$ZORVIA_SERVICE_URL/software/zor2_items.php" | tr -d '\r' | grep -i '^transfer-encoding:')
e2e_expect_eq "transfer-encoding: chunked" "${framing,,}" "the feed's framing"
: >"$access"

e2e_start_display
e2e_install_program "$E2E_WORK/bin"
e2e_start_zorvia
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window within 60 s of launch"
cache="$XDG_CACHE_HOME/zorvia/image"
served() {
    awk -v s="$1" '$1 == "GET" && $2 ~ /^\/pic\/.*_250x250\.jpg$/ && $3 == s { print $2 }' \
        "$access" | sort -u | wc -l
}
cached() { find "$cache" -name '*_250x250.jpg' 2>/dev/null | wc -l; }
three_served() { [ "$(served 200)" -ge 3 ]; }
errors_asked() {
    awk -v m="/pic/$missing.jpg_250x250.jpg" -v f="/pic/$failing.jpg_250x250.jpg" \
        '$2 == m && $3 == 404 { a = 1 } $2 == f && $3 == 500 { b = 1 } END { exit !(a && b) }' \
        "$access"
}
# Exactly those served: an error page kept as a picture would be one more.
all_cached() { [ "$(cached)" -eq "$(served 200)" ]; }
e2e_until 30 three_served || e2e_fail "fewer than 3 pictures were served"
e2e_until 30 errors_asked || e2e_fail "the error pages were never asked for"
e2e_until 30 all_cached ||
    e2e_fail "$(served 200) pictures were served, $(cached) were cached"

grep -q '^GET /software/zor_version.php 200 ' "$access" || e2e_fail "no version request"
grep -q '^GET /software/zor2_items.php 200 ' "$access" || e2e_fail "no feed"
kept=$(awk '$5 > 1' "$access" | wc -l)
[ "$kept" -ge 1 ] || e2e_fail "no connection carried a second request"
if [ "$case_name" != http ]; then
    others=$(awk -v p="$protocol" '$6 != p' "$access" | wc -l)
    e2e_expect_eq 0 "$others" "requests over another protocol than $protocol"
fi
e2e_log "ok: $(served 200) pictures served and cached, $kept requests on kept connections"

e2e_close_window "$main"
e2e_wait_exit "$E2E_ZORVIA_PID" 3 || e2e_fail "the program outlived its closed main window"
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
e2e_pass
