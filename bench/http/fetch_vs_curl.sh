#!/usr/bin/env bash
# Times FetchToFile against `curl -o` on the same loopback URL serving a large body, several
# rounds taken in turn, and prints the ratio of the median times (curl / ours: 1.0 means the
# same throughput, above 1.0 faster than curl). With "tls" both download over HTTPS from the same
# server, whose certificate comes from an authority made for the run and trusted by both. The
# server is the bench's own body server, or with "nginx" an nginx started for the run on
# 127.0.0.1 (its own configuration, logs and files in a temporary folder).
#   usage: fetch_vs_curl.sh [build dir] [rounds] [MiB] [plain|tls] [own|nginx]
set -euo pipefail
build=${1:-build}
rounds=${2:-7}
mib=${3:-256}
mode=${4:-plain}
serve_with=${5:-own}
bytes=$((mib * 1024 * 1024))
driver="$build/bin/zorvia_bench_fetch_to_file"
server="$build/bin/zorvia_bench_body_server"
needed=("$driver")
[[ $serve_with == own ]] && needed+=("$server")
for exe in "${needed[@]}"; do
    [[ -x $exe ]] || { echo "missing $exe (build the bench targets first)" >&2; exit 1; }
done
command -v curl > /dev/null || { echo "curl is not installed" >&2; exit 1; }
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[[ $serve_with == own || -x $nginx ]] || { echo "nginx is not installed" >&2; exit 1; }

work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Neither client may go through a proxy of the person running this.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
export XDG_CONFIG_HOME="$work/config"

scheme=http
host=127.0.0.1
tls_args=()
curl_tls=()
if [[ $mode == tls ]]; then
    (
        cd "$work"
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key \
            -out ca.pem -days 2 -subj "/CN=bench CA"
        openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key \
            -out server.csr -subj "/CN=localhost"
        printf 'subjectAltName=DNS:localhost\n' > server.ext
        openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
            -out server.pem -days 1 -extfile server.ext
    ) > "$work/openssl.out" 2>&1
    scheme=https
    host=localhost
    tls_args=("$work/server.pem" "$work/server.key")
    curl_tls=(--cacert "$work/ca.pem")
    export SSL_CERT_FILE="$work/ca.pem"
fi

if [[ $serve_with == nginx ]]; then
    # nginx's workers may run as another user: the folder and the body must be readable to it.
    chmod 755 "$work"
    mkdir -p "$work/www" "$work/tmp"
    head -c "$bytes" /dev/urandom > "$work/www/big.bin"
    chmod -R a+rX "$work/www" "$work"/*.pem 2> /dev/null || true
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    listen="listen 127.0.0.1:$port;"
    tls_conf=
    if [[ $mode == tls ]]; then
        listen="listen 127.0.0.1:$port ssl;"
        tls_conf="ssl_certificate $work/server.pem; ssl_certificate_key $work/server.key;
                  ssl_protocols TLSv1.2 TLSv1.3;"
    fi
    user_line=
    [[ $(id -u) -eq 0 ]] && user_line="user root;"
    cat > "$work/nginx.conf" <<CONF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    sendfile on;
    default_type application/octet-stream;
    server {
        $listen
        server_name localhost;
        $tls_conf
        root $work/www;
    }
}
CONF
    "$nginx" -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
    server_pid=$!
    for _ in $(seq 100); do
        curl -s --noproxy '*' "${curl_tls[@]}" -o /dev/null -r 0-0 "$scheme://$host:$port/big.bin" && break
        sleep 0.05
    done
else
    "$server" "$bytes" "${tls_args[@]}" > "$work/port" &
    server_pid=$!
    for _ in $(seq 100); do
        [[ -s $work/port ]] && break
        sleep 0.05
    done
    port=$(head -n1 "$work/port")
fi
url="$scheme://$host:$port/big.bin"

now_ns() { date +%s%N; }
ours=()
theirs=()
for round in $(seq "$rounds"); do
    rm -f "$work/curl.out" "$work/ours.out"
    start=$(now_ns)
    curl -s --noproxy '*' "${curl_tls[@]}" -o "$work/curl.out" "$url"
    theirs+=($(($(now_ns) - start)))
    rm -f "$work/curl.out"

    start=$(now_ns)
    "$driver" "$url" "$work/ours.out"
    ours+=($(($(now_ns) - start)))
    size=$(stat -c %s "$work/ours.out")
    [[ $size -eq $bytes ]] || { echo "round $round: got $size of $bytes bytes" >&2; exit 1; }
    rm -f "$work/ours.out"
    printf 'round %d: curl %d ms, FetchToFile %d ms\n' "$round" $((theirs[-1] / 1000000)) $((ours[-1] / 1000000))
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
awk -v o="$m_ours" -v t="$m_theirs" -v mib="$mib" 'BEGIN {
    printf "median: curl %.0f ms (%.0f MiB/s), FetchToFile %.0f ms (%.0f MiB/s)\n", t / 1e6, mib / (t / 1e9), o / 1e6, mib / (o / 1e9)
    printf "throughput ratio FetchToFile/curl: %.3f (goal >= 1.0)\n", t / o
}'
