#!/usr/bin/env bash
# Runs a command where names are answered by real resolvers set up for it: in private network,
# mount and host-name namespaces, with the machine's own files left alone (bind mounts that live
# and die with the namespace):
#   /etc/nsswitch.conf  hosts: files myhostname dns
#   /etc/hosts          localhost, and hosts.zorvia.test (127.0.0.1), known to the file only
#   /etc/resolv.conf    nameserver 127.0.0.1: dnsmasq, answering from the table below
#   host name           zorvia-resolver-host, which only the myhostname module knows
# dnsmasq answers, in zorvia.test:
#   deals.zorvia.test   127.0.0.1 and ::1
#   v6only.zorvia.test  ::1 only
#   many.zorvia.test    twelve addresses, eight IPv4 and four IPv6
#   *.silent.zorvia.test  asked on to a name server (silent_name_server.py on 127.0.0.2:53)
#                       that never answers: the resolver that never answers
#   any other name      no such name (NXDOMAIN), at once
# Loopback is up, so servers on 127.0.0.1 and ::1 work as usual. The command finds:
#   ZORVIA_TEST_RESOLV_CONF      the file mounted as /etc/resolv.conf, which it may rewrite
#                                (glibc reads it again when it changes)
#   ZORVIA_SILENT_RESOLVER_LOG   one line per query the silent server read
#   with-resolvers.sh CMD [ARG...]
# Needs root or user namespaces; exits 77, ctest's "skipped", where they cannot be made, or
# where dnsmasq or the myhostname module is not installed (tools/install-deps.sh).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

skip() {
    echo "skipped: $*" >&2
    exit 77
}

if [ "${ZORVIA_RESOLVERS_INSIDE:-}" != 1 ]; then
    command -v dnsmasq >/dev/null || skip "dnsmasq is not installed"
    ls /lib/*/libnss_myhostname.so.2 /usr/lib/*/libnss_myhostname.so.2 >/dev/null 2>&1 ||
        skip "libnss-myhostname is not installed"
    namespaces=(--net --mount --uts --propagation private)
    if ! unshare "${namespaces[@]}" true 2>/dev/null; then
        # Without root, a user namespace whose root we are does the same.
        namespaces=(--map-root-user "${namespaces[@]}")
        unshare "${namespaces[@]}" true 2>/dev/null || skip "no private namespaces here"
    fi
    exec env ZORVIA_RESOLVERS_INSIDE=1 unshare "${namespaces[@]}" bash "$0" "$@"
fi
unset ZORVIA_RESOLVERS_INSIDE

ip link set lo up || skip "cannot bring loopback up"
hostname zorvia-resolver-host || skip "cannot name the host"
dir=$(mktemp -d "${TMPDIR:-/tmp}/zorvia-resolvers.XXXXXX")
printf 'hosts: files myhostname dns\n' >"$dir/nsswitch.conf"
printf '127.0.0.1 localhost\n::1 localhost ip6-localhost\n127.0.0.1 hosts.zorvia.test\n' \
    >"$dir/hosts"
printf 'nameserver 127.0.0.1\n' >"$dir/resolv.conf"
for f in nsswitch.conf hosts resolv.conf; do
    mount --bind "$dir/$f" "/etc/$f" || skip "cannot put a private /etc/$f in place"
done

many=()
for i in $(seq 21 28); do many+=("--host-record=many.zorvia.test,127.0.0.$i"); done
for i in 1 2 3 4; do many+=("--host-record=many.zorvia.test,fd00:5a::$i"); done
dnsmasq --keep-in-foreground --no-resolv --no-hosts --no-poll --conf-file=/dev/null \
    --user=root --group=root --pid-file="$dir/dnsmasq.pid" --log-facility="$dir/dnsmasq.log" \
    --listen-address=127.0.0.1 --bind-interfaces --port=53 \
    --local=/zorvia.test/ --server=/silent.zorvia.test/127.0.0.2 \
    --host-record=deals.zorvia.test,127.0.0.1,::1 --host-record=v6only.zorvia.test,::1 \
    "${many[@]}" &
dnsmasq_pid=$!

export ZORVIA_SILENT_RESOLVER_LOG="$dir/silent-queries.log"
: >"$ZORVIA_SILENT_RESOLVER_LOG"
python3 "$here/silent_name_server.py" "$ZORVIA_SILENT_RESOLVER_LOG" "$dir/silent-ready" 127.0.0.2 &
silent_pid=$!

ready=0
for _ in $(seq 100); do
    if [ -e "$dir/silent-ready" ] && getent ahosts deals.zorvia.test >/dev/null; then
        ready=1
        break
    fi
    sleep 0.05
done
if [ $ready != 1 ]; then
    echo "the name servers did not start" >&2
    cat "$dir/dnsmasq.log" >&2
    exit 1
fi

export ZORVIA_TEST_RESOLV_CONF="$dir/resolv.conf"
"$@"
status=$?
kill "$dnsmasq_pid" "$silent_pid" 2>/dev/null
wait "$dnsmasq_pid" "$silent_pid" 2>/dev/null
rm -rf "$dir"
exit $status
