#!/usr/bin/env bash
# The program finding the service by a name that real resolvers answer: run through
# with-resolvers.sh (dnsmasq, a private hosts file and nsswitch.conf with myhostname).
#   with-resolvers.sh bash real-resolver.sh CASE
# CASE (the service's name, and where the stand-in listens):
#   own-host-name  the machine's own name, known to the name service switch's myhostname
#                  module alone (neither the hosts file nor DNS): the stand-in on 127.0.0.2
#   dns-v6only     a name dnsmasq gives ::1 alone: the stand-in on ::1
#   dns-many       a name dnsmasq gives twelve addresses, in an order it turns round; the
#                  stand-in listens on one of them (127.0.0.28), the others refuse or have no
#                  route
# `getent ahosts` must agree that the name leads there. The deals and their pictures (whose
# links carry the same name) load and are cached, and closing ends the program with status 0.
source "$(dirname "$0")/e2e-lib.sh"

[ -n "${ZORVIA_TEST_RESOLV_CONF:-}" ] || { echo "run through with-resolvers.sh" >&2; exit 2; }
case_name=$1
case $case_name in
own-host-name) name=$(hostname) listen=127.0.0.2 ;;
dns-v6only) name=v6only.zorvia.test listen=::1 ;;
dns-many) name=many.zorvia.test listen=127.0.0.28 ;;
*) echo "unknown case $case_name" >&2; exit 2 ;;
esac
e2e_init "resolver-$case_name"
getent ahosts "$name" | awk '{ print $1 }' | grep -qx "$listen" ||
    e2e_fail "getent does not resolve $name to $listen"

e2e_start_display
e2e_start_vendor --host "$listen"
export ZORVIA_SERVICE_URL="http://$name:$E2E_VENDOR_PORT"
e2e_log "service at $ZORVIA_SERVICE_URL"
e2e_install_program "$E2E_WORK/bin"
e2e_start_zorvia
main=$(e2e_wait_window '^ZorviaⅡ$' 60) || e2e_fail "no main window within 60 s of launch"

cache="$XDG_CACHE_HOME/zorvia/image"
pictures() { grep -c '^GET /pic/.*_250x250.jpg 200' "$E2E_VENDOR_LOG"; }
cached() { find "$cache" -name '*_250x250.jpg' 2>/dev/null | wc -l; }
three_cached() { [ "$(pictures)" -ge 3 ] && [ "$(cached)" -ge "$(pictures)" ]; }
e2e_until 30 three_cached || e2e_fail "$(pictures) pictures came, $(cached) were cached"
grep -q '^GET /software/zor2_items.php 200' "$E2E_VENDOR_LOG" || e2e_fail "no feed"
e2e_log "ok: $(pictures) pictures by the name $name"

e2e_close_window "$main"
e2e_wait_exit "$E2E_ZORVIA_PID" 3 || e2e_fail "the program outlived its closed main window"
e2e_expect_eq 0 "$E2E_EXIT_STATUS" "exit status"
e2e_pass
