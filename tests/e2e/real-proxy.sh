#!/usr/bin/env bash
# The program through tinyproxy, a proxy people run, named the way users name one (http_proxy),
# to the stand-in.
#   real-proxy.sh CASE
# CASE:
#   http            the service over plain HTTP: every request goes to the proxy in absolute
#                   form, the deals and their pictures load and are cached
#   https           the service over HTTPS (an authority made for the run): every connection is
#                   a CONNECT tunnel, and the deals and pictures load through them
#   forbidden-port  the service over HTTPS on a port the proxy does not tunnel to: tinyproxy
#                   refuses the CONNECT (403), and the window comes up empty
#   denied-host     the service's host is on the proxy's filter: tinyproxy refuses every
#                   request (403), and the window comes up empty
# In no case does anything reach the stand-in except through the proxy.
source "$(dirname "$0")/e2e-lib.sh"

case_name=$1
case $case_name in
http | https | forbidden-port | denied-host) ;;
*) echo "unknown case $case_name" >&2; exit 2 ;;
esac
command -v tinyproxy >/dev/null || { echo "skipped: tinyproxy is not installed" >&2; exit 77; }
e2e_init "proxy-$case_name"

vendor_args=()
scheme=http
if [ "$case_name" = https ] || [ "$case_name" = forbidden-port ]; then
    scheme=https
    tls="$E2E_WORK/tls"
    e2e_make_certificates "$tls"
    export SSL_CERT_FILE="$tls/ca.pem" SSL_CERT_DIR="$tls"
    vendor_args=(--tls-cert "$tls/server.pem" --tls-key "$tls/server.key")
fi
e2e_start_display
e2e_start_vendor "${vendor_args[@]}"
service="$scheme://localhost:$E2E_VENDOR_PORT"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
proxy_log="$E2E_WORK/tinyproxy.log"
{
    printf 'Port %s\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n' "$port"
    printf 'LogLevel Connect\nLogFile "%s"\nPidFile "%s"\n' "$proxy_log" "$E2E_WORK/tinyproxy.pid"
    case $case_name in
    https) printf 'ConnectPort %s\n' "$E2E_VENDOR_PORT" ;;
    forbidden-port) printf 'ConnectPort 443\n' ;;
    denied-host)
        printf '^localhost$\n' >"$E2E_WORK/filter"
        printf 'Filter "%s"\n' "$E2E_WORK/filter"
        ;;
    esac
} >"$E2E_WORK/tinyproxy.conf"
e2e_spawn tinyproxy tinyproxy -d -c "$E2E_WORK/tinyproxy.conf"
proxy_up() { curl -s -o /dev/null "http://127.0.0.1:$port/"; [ $? != 7 ]; }
e2e_until 20 proxy_up || e2e_fail "tinyproxy did not start"
# What a refusal looks like, asked with curl: the reference for what the program met.
# (A refused tunnel is curl's CONNECT code, its request code stays 000.)
refusal=$(curl -s -o /dev/null -w '%{http_code} %{http_connect}' --proxy "http://127.0.0.1:$port" \
    --cacert "${SSL_CERT_FILE:-/dev/null}" "$service/software/zor_version.php" | awk '{ print ($1 != "000" ? $1 : $2) }')
: >"$E2E_VENDOR_LOG"
tunnel_line="CONNECT localhost:$E2E_VENDOR_PORT HTTP/1.1"
filtered_line="Proxying refused on filtered domain"
declare -A curl_asked
for line in "$tunnel_line" "$filtered_line"; do
    curl_asked[$line]=$(grep -ac "$line" "$proxy_log")
done

export http_proxy="http://127.0.0.1:$port" ZORVIA_SERVICE_URL="$service"
e2e_install_program "$E2E_WORK/bin"
e2e_start_zorvia
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window within 60 s of launch"
cache="$XDG_CACHE_HOME/zorvia/image"
pictures() { grep -c '^GET /pic/.*_250x250.jpg 200' "$E2E_VENDOR_LOG"; }
cached() { find "$cache" -name '*_250x250.jpg' 2>/dev/null | wc -l; }
three_cached() { [ "$(pictures)" -ge 3 ] && [ "$(cached)" -ge "$(pictures)" ]; }

case $case_name in
http)
    e2e_until 30 three_cached || e2e_fail "$(pictures) pictures came, $(cached) were cached"
    grep -q "GET $service/software/zor2_items.php HTTP/1.1" "$proxy_log" ||
        e2e_fail "the feed did not go through the proxy"
    direct=$(grep -c '^GET ' "$E2E_VENDOR_LOG")
    through=$(grep -c "GET $service/" "$proxy_log")
    [ "$through" -ge "$direct" ] || e2e_fail "$direct requests reached the service, $through went through the proxy"
    ;;
https)
    e2e_until 30 three_cached || e2e_fail "$(pictures) pictures came, $(cached) were cached"
    tunnels=$(($(grep -c "$tunnel_line" "$proxy_log") - ${curl_asked[$tunnel_line]}))
    handshakes=$(grep -c '^TLS handshake' "$E2E_VENDOR_LOG")
    [ "$tunnels" -ge 1 ] || e2e_fail "no CONNECT tunnel"
    [ "$handshakes" -le "$tunnels" ] || e2e_fail "$handshakes TLS handshakes, $tunnels tunnels"
    e2e_log "ok: $(pictures) pictures through $tunnels tunnels"
    ;;
forbidden-port | denied-host)
    e2e_expect_eq 403 "$refusal" "the proxy's answer to curl"
    # More refusals than curl's alone: the program asked too.
    refused() { [ "$(grep -ac "$1" "$proxy_log")" -gt "${curl_asked[$1]}" ]; }
    if [ "$case_name" = forbidden-port ]; then
        e2e_until 30 refused "$tunnel_line" || e2e_fail "the program never asked for a tunnel"
    else
        e2e_until 30 refused "$filtered_line" || e2e_fail "the program never asked the proxy"
    fi
    sleep 1
    e2e_expect_eq 0 "$(grep -c '^GET ' "$E2E_VENDOR_LOG")" "requests that reached the service"
    e2e_expect_eq 0 "$(cached)" "pictures cached"
    ;;
esac

e2e_close_window "$main"
e2e_wait_exit "$E2E_ZORVIA_PID" 3 || e2e_fail "the program outlived its closed main window"
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
e2e_pass
