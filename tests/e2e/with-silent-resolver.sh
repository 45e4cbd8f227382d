#!/usr/bin/env bash
# Runs a command where no host name is ever resolved: in a private network and mount namespace
# whose /etc/resolv.conf names one server, on 127.0.0.1:53, that reads every query and answers
# none (silent_name_server.py). Loopback is up, so servers on 127.0.0.1 (the stand-in, the
# display) work as usual; every query is logged in $ZORVIA_SILENT_RESOLVER_LOG.
#   with-silent-resolver.sh CMD [ARG...]
# Needs root (CI runs as root); exits 77, ctest's "skipped", where the namespaces cannot be made.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${ZORVIA_SILENT_RESOLVER_INSIDE:-}" != 1 ]; then
    if ! unshare --net --mount true 2>/dev/null; then
        echo "skipped: no private network and mount namespace here (root is needed)" >&2
        exit 77
    fi
    exec env ZORVIA_SILENT_RESOLVER_INSIDE=1 unshare --net --mount --propagation private \
        bash "$0" "$@"
fi
unset ZORVIA_SILENT_RESOLVER_INSIDE

ip link set lo up || { echo "skipped: cannot bring loopback up" >&2; exit 77; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/zorvia-silent-resolver.XXXXXX")
printf 'nameserver 127.0.0.1\n' >"$dir/resolv.conf"
# The bind mount lives and dies with this namespace: the machine's own file is never touched.
mount --bind "$dir/resolv.conf" /etc/resolv.conf || {
    echo "skipped: cannot put a private resolv.conf in place" >&2
    exit 77
}
export ZORVIA_SILENT_RESOLVER_LOG=${ZORVIA_SILENT_RESOLVER_LOG:-$dir/queries.log}
: >"$ZORVIA_SILENT_RESOLVER_LOG"
python3 "$here/silent_name_server.py" "$ZORVIA_SILENT_RESOLVER_LOG" "$dir/ready" &
server=$!
for _ in $(seq 100); do
    [ -e "$dir/ready" ] && break
    sleep 0.05
done
[ -e "$dir/ready" ] || { echo "the silent name server did not start" >&2; exit 1; }

"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $status
