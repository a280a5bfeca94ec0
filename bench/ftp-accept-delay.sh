#!/bin/bash
# The time from each passive reply (227 or 229) to the accept of its data connection, over N
# uploads per server and client (bench_ftp's upload rounds: curl, lftp, Python's ftplib), as the
# servers' own system calls show it: perf records the calls' tracepoints, which stops nobody (a
# tracer that stops the server at each call, as strace does, moves its reply and with it curl's
# wait). A passive reply is the one reply of 43 to 48 bytes (the other replies of both servers
# are shorter or longer); the accept is the next one of the same server. Per server and client:
# the count, the median, the range and how many reached 0.15 s, with the load.
#
#   nice taskset -c 0-5 bench/ftp-accept-delay.sh [BUILD_DIR] [UPLOADS]   (build/release, 20)
#
# perf records on the processors this script may use (the bench and its servers run there), not
# on the others; it needs the right to record tracepoints (root, or kernel.perf_event_paranoid -1).
set -euo pipefail
build=${1:-build/release}
uploads=${2:-20}
bench="$build/bin/bench_ftp"
[ -x "$bench" ] || { echo "$bench is not built (-DKV_BUILD_BENCH=ON)" >&2; exit 1; }
command -v perf >/dev/null || { echo "perf is not installed" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-ftp-accept.XXXXXX")
trap 'rm -rf "$work"' EXIT
cpus=$(taskset -pc $$ | sed 's/.*: //')

printf '%-7s %-8s %6s %10s %10s %10s %8s  %s\n' client server count median_ms min_ms max_ms '>=150ms' load
for round in upload:curl lftp_upload:lftp ftplib_upload:ftplib; do
    name=${round%%:*}
    client=${round#*:}
    # Replies: our server sends them with sendto, vsftpd writes them to its standard input (the
    # control connection); its file writes go elsewhere.
    KV_BENCH_FTP_PAIRS="$uploads" perf record -q -C "$cpus" -o "$work/$client.data" \
        -e syscalls:sys_enter_sendto --filter 'len >= 43 && len <= 48' \
        -e syscalls:sys_enter_write --filter 'fd == 0 && count >= 43 && count <= 48' \
        -e syscalls:sys_exit_accept4 --filter 'ret >= 0' \
        -e syscalls:sys_exit_accept --filter 'ret >= 0' \
        -- "$bench" --benchmark_filter="^run/$name/" >"$work/$client.out" 2>&1 ||
        { cat "$work/$client.out" >&2; exit 1; }
    load=$(cut -d' ' -f1 /proc/loadavg)
    perf script -i "$work/$client.data" -F comm,time,event 2>/dev/null | awk -v client="$client" -v load="$load" '
        $1 != "korvane" && $1 != "vsftpd" { next }
        { server = $1; t = $2; sub(/:$/, "", t) }
        $3 ~ /sys_enter_(sendto|write)/ { reply[server] = t; next }
        $3 ~ /sys_exit_accept/ && reply[server] != "" {
            print server, (t - reply[server]) * 1000
            reply[server] = ""
        }' | sort -k1,1 -k2,2n | awk -v client="$client" -v load="$load" '
        function show() {
            if (!n) return
            median = n % 2 ? d[(n + 1) / 2] : (d[n / 2] + d[n / 2 + 1]) / 2
            printf "%-7s %-8s %6d %10.3f %10.3f %10.3f %8d  %s\n", client, server, n, median, d[1], d[n], late, load
        }
        $1 != server { show(); server = $1; n = 0; late = 0 }
        { d[++n] = $2; if ($2 >= 150) late++ }
        END { show() }'
done
