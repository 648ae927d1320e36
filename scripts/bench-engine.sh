#!/usr/bin/env bash
# Download-engine benchmark: one file (default 1 GiB) from a loopback server, fetched
# by our engine under Wine, by a bare WinInet read loop under Wine and by curl on the
# host, each writing it to disk; prints throughputs, ratios and peak memory.
#   scripts/bench-engine.sh [bytes]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bytes=${1:-1073741824}
"$top/scripts/build.sh" x86_64 >/dev/null
build="$top/build/x86_64"
root="$build/wine-bench"
harness="$top/tests/harness/wine.sh"
bench="$build/bin/engine_bench.exe"
out="$root/drives/default/d/bench"

"$harness" setup "$root"
trap '"$harness" teardown "$root"' EXIT
mkdir -p "$out"
rm -f "$out/port" "$out/port.stop"
"$harness" run "$root" default "$bench" serve 'D:\bench\port' "$bytes" &
server=$!
for _ in $(seq 100); do [[ -s "$out/port" ]] && break; sleep 0.1; done
port=$(tr -d '\r\n' < "$out/port")
url="http://127.0.0.1:$port/file"

# Each client starts with no dirty pages of the one before it.
run() { # command...
    local line
    sync
    line=$("$@" | tr -d '\r' | tail -1)
    echo "$line"
}
mb() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1048576 }'; }

engine_line=$(run "$harness" run "$root" default "$bench" engine "$url" 'D:\bench\engine.bin')
rm -f "$out/engine.bin"
quarter=$((bytes / 4))
small_line=$(run "$harness" run "$root" default "$bench" engine "$url/$quarter" 'D:\bench\engine.bin')
rm -f "$out/engine.bin"
loop_line=$(run "$harness" run "$root" default "$bench" wininet "$url" 'D:\bench\wininet.bin')
rm -f "$out/wininet.bin"
sync
curl_secs=$(curl -s -o "$out/curl.bin" -w '%{time_total}' "$url")
rm -f "$out/curl.bin"
touch "$out/port.stop"
wait "$server" || true

engine_secs=${engine_line% *}; engine_peak=${engine_line#* }
loop_secs=${loop_line% *}; loop_peak=${loop_line#* }
small_peak=${small_line#* }
echo "file: $bytes bytes from $url"
echo "engine (helper process): $(mb "$engine_secs") MiB/s, ${engine_secs}s, peak working set $((engine_peak / 1048576)) MiB"
echo "engine, a quarter of the size: peak working set $((small_peak / 1048576)) MiB"
echo "bare WinInet loop:       $(mb "$loop_secs") MiB/s, ${loop_secs}s, peak working set $((loop_peak / 1048576)) MiB"
echo "curl (host):             $(mb "$curl_secs") MiB/s, ${curl_secs}s"
awk -v e="$engine_secs" -v l="$loop_secs" -v c="$curl_secs" \
    'BEGIN { printf "engine / WinInet loop: %.0f%%   engine / curl: %.0f%%\n", 100 * l / e, 100 * c / e }'
