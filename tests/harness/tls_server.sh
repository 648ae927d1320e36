#!/usr/bin/env bash
# A TLS web server on 127.0.0.1 for the engine's HTTPS test (openssl s_server -HTTP).
#
#   tls_server.sh start DIR   make a test CA and a certificate for 127.0.0.1, a 1 MiB
#                             payload (DIR/www/payload.bin, served as /payload.http),
#                             and serve DIR/www on a free loopback port
#                             (written to DIR/port)
#   tls_server.sh stop DIR    stop that server
#
# Everything stays inside DIR; the server listens on 127.0.0.1 only.
set -euo pipefail
cmd=${1:?start or stop}; dir=${2:?folder}

stop() {
    if [[ -f "$dir/pid" ]]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; rm -f "$dir/pid"; fi
}

start() {
    stop
    rm -rf "$dir"; mkdir -p "$dir/www"
    cd "$dir"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Qelmo test CA" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
        -keyout ca.key -out ca.pem >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key -out server.csr >/dev/null 2>&1
    printf 'subjectAltName=IP:127.0.0.1,DNS:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' > server.ext
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
        -out server.pem >/dev/null 2>&1
    openssl x509 -in ca.pem -outform DER -out ca.der
    head -c 1048576 /dev/urandom > www/payload.bin
    # -HTTP serves each file as a whole answer, headers included: give it a length.
    { printf 'HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1048576\r\n'
      printf 'Connection: close\r\n\r\n'; cat www/payload.bin; } > www/payload.http
    local port
    for _ in $(seq 40); do
        port=$((20000 + RANDOM % 40000))
        (cd www && exec openssl s_server -accept "127.0.0.1:$port" -cert ../server.pem -key ../server.key -HTTP -quiet \
            </dev/null >/dev/null 2>&1) &
        echo $! > pid
        sleep 0.4
        if kill -0 "$(cat pid)" 2>/dev/null; then echo "$port" > port; return 0; fi
    done
    echo "tls_server.sh: no free port" >&2
    exit 2
}

case "$cmd" in
    start) start ;;
    stop) stop ;;
    *) echo "usage: tls_server.sh start|stop DIR" >&2; exit 2 ;;
esac
