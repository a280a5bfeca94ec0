#!/bin/bash
# Runs one benchmark program of two builds alternately (A B, then B A, ...), keeping each run's
# counters (JSON), the load average before and after it and its peak resident size, then prints
# each counter's range and median per build and the ratio of the medians (B / A).
#   bench/compare-builds.sh OUT_DIR RUNS A_BUILD_DIR B_BUILD_DIR PROGRAM [FILTER]
#   bench/compare-builds.sh OUT_DIR --summary          (the table again)
# Both build folders need the program built (-DKV_BUILD_BENCH=ON) from the same bench source, so
# that the counters match; bench_window also runs each build's own korvane. KEYS="a b" picks the
# counters shown. Run it quiet (load < 2) and again under load: the load is printed beside.
set -u
out=$1
summary() {
    python3 - "$out" <<'EOF'
import json, glob, os, re, statistics, sys, collections
out = sys.argv[1]
rows = collections.defaultdict(lambda: collections.defaultdict(list))
loads = collections.defaultdict(list)
for f in sorted(glob.glob(os.path.join(out, '*.json'))):
    m = re.match(r'(\d+)-([AB])\.json', os.path.basename(f))
    if not m: continue
    build = m.group(2)
    try:
        data = json.load(open(f))
    except Exception:
        continue
    meta = open(f[:-5] + '.meta').read().split() if os.path.exists(f[:-5] + '.meta') else []
    if len(meta) >= 3:
        loads[build] += [float(meta[0]), float(meta[1])]
        rows['(process)'][('peak_rss_MB', build)].append(float(meta[2]) / 1024)
    for b in data.get('benchmarks', []):
        name = re.sub(r'/iterations:\d+', '', b['name'])
        if b.get('error_occurred'):
            rows[name][('ERROR', build)].append(0)
            continue
        for k, v in b.items():
            if isinstance(v, (int, float)) and k not in ('iterations', 'repetitions', 'repetition_index',
                                                         'threads', 'family_index', 'per_family_instance_index'):
                rows[name][(k, build)].append(v)
for build in 'AB':
    if loads[build]:
        print(f'load {build}: {min(loads[build]):.1f}-{max(loads[build]):.1f} (1-min average before and after each run)')
keep = os.environ.get('KEYS', 'tap_cpu_max_ms tap_cpu_mean_ms turn_cpu_max_ms turn_cpu_mean_ms cpu_max_ms max_ms '
                      'slow_frames floor_ms turned turned_MB peak_MB open_peak_MB rss_MB base_MB pages_turned '
                      'headless_MB ERROR peak_rss_MB').split()
for name in rows:
    print(name)
    for k in keep:
        line = []
        for build in 'AB':
            v = rows[name].get((k, build))
            if v:
                line.append(f'{build} {min(v):8.2f}-{max(v):8.2f} med {statistics.median(v):8.2f} (n={len(v)})')
        a, b = rows[name].get((k, 'A')), rows[name].get((k, 'B'))
        if a and b and statistics.median(a) > 0:
            line.append(f'B/A {statistics.median(b) / statistics.median(a):5.2f}')
        if line:
            print(f'  {k:16s} ' + '   '.join(line))
EOF
}
if [ "${2:-}" = --summary ]; then summary; exit 0; fi
runs=$2 a=$3 b=$4 prog=$5 filter=${6:-.}
mkdir -p "$out"
for ((i = 1; i <= runs; i++)); do
    if ((i % 2)); then order="A B"; else order="B A"; fi
    for build in $order; do
        if [ $build = A ]; then dir=$a; else dir=$b; fi
        base=$(printf '%s/%02d-%s' "$out" "$i" "$build")
        l0=$(cut -d' ' -f1 /proc/loadavg)
        /usr/bin/time -f '%M' -o "$base.rss" "$dir/bin/$prog" --benchmark_filter="$filter" \
            --benchmark_out="$base.json" --benchmark_out_format=json >"$base.out" 2>&1
        l1=$(cut -d' ' -f1 /proc/loadavg)
        echo "$l0 $l1 $(tail -1 "$base.rss")" >"$base.meta"
        echo "$(date -u +%H:%M:%S) run $i $build $prog load $l0 -> $l1"
    done
done
summary
