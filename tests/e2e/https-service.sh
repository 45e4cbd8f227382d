#!/usr/bin/env bash
# The program against the stand-in speaking HTTPS (zorvia-vendor --tls-cert/--tls-key), with a
# certificate authority made for the run.
#   https-service.sh CASE
# CASE:
#   trusted     the authority is the user's trust store (SSL_CERT_FILE): the deals and their
#               pictures load over TLS, the pictures are cached, one handshake per connection
#   untrusted   the trust store lacks it: the window comes up empty and nothing is requested
# The last line printed (trusted) gives the handshakes and requests of the start.
source "$(dirname "$0")/e2e-lib.sh"

case_name=$1
e2e_init "https-$case_name"
tls="$E2E_WORK/tls"
e2e_make_certificates "$tls"

e2e_start_display
e2e_start_vendor --tls-cert "$tls/server.pem" --tls-key "$tls/server.key"
export ZORVIA_SERVICE_URL="https://localhost:$E2E_VENDOR_PORT"
case $case_name in
trusted) export SSL_CERT_FILE="$tls/ca.pem" ;;
untrusted) export SSL_CERT_FILE="$tls/server.ext" ;;  # a file holding no certificate
*) e2e_fail "unknown case $case_name" ;;
esac
export SSL_CERT_DIR="$tls"
e2e_install_program "$E2E_WORK/bin"

started=$(date +%s%N)
e2e_start_zorvia
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window within 60 s of launch"
e2e_log "main window after $((($(date +%s%N) - started) / 1000000)) ms"
sleep 2

cache="$XDG_CACHE_HOME/zorvia/image"
requests=$(grep -c '^GET ' "$E2E_VENDOR_LOG")
handshakes=$(grep -c '^TLS handshake' "$E2E_VENDOR_LOG")
case $case_name in
trusted)
    grep -q '^GET /software/zor_version.php 200' "$E2E_VENDOR_LOG" || e2e_fail "no version request"
    grep -q '^GET /software/zor2_items.php 200' "$E2E_VENDOR_LOG" || e2e_fail "no feed"
    pictures=$(grep -c '^GET /pic/.*_250x250.jpg 200' "$E2E_VENDOR_LOG")
    [ "$pictures" -ge 3 ] || e2e_fail "only $pictures pictures came over TLS"
    cached=$(find "$cache" -name '*_250x250.jpg' | wc -l)
    [ "$cached" -ge "$pictures" ] || e2e_fail "$pictures pictures came, $cached were cached"
    [ "$handshakes" -le "$requests" ] || e2e_fail "$handshakes handshakes for $requests requests"
    e2e_log "ok: $pictures pictures over TLS, $cached cached"
    ;;
untrusted)
    e2e_expect_eq 0 "$requests" "requests sent to a server whose certificate failed"
    [ ! -d "$cache" ] || [ -z "$(find "$cache" -name '*.jpg')" ] || e2e_fail "pictures were cached"
    ;;
esac

e2e_close_window "$main"
e2e_wait_exit "$E2E_ZORVIA_PID" 3 || e2e_fail "the program outlived its closed main window"
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
echo "start: $handshakes TLS handshakes for $requests requests"
e2e_pass
