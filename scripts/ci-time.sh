#!/usr/bin/env bash
# Times what CI does (.ci/run) step by step, as CI runs it: a clean clone of HEAD, no
# compiler cache, the given cores only (default 0,1: CI may get two). Package installation
# is included; on a machine that already has the packages it is only the check.
#   scripts/ci-time.sh [cores] [work-folder]
set -euo pipefail
cores=${1:-0,1}
work=${2:-$(mktemp -d /tmp/korvane-ci-time.XXXXXX)}
src=$(cd "$(dirname "$0")/.." && pwd)
git clone -q "$src" "$work/clone"
cd "$work/clone"
export CCACHE_DISABLE=1
step() {
  local name=$1; shift
  local t0=$SECONDS
  taskset -c "$cores" "$@" > "$work/$name.log" 2>&1 || { echo "$name failed (see $work/$name.log)"; exit 1; }
  printf '%-16s %5d s\n' "$name" $((SECONDS - t0)) | tee -a "$work/times.txt"
}
step install        make deps
step release-build  make build
step release-tests  make test
step san-build      make san-build
step san-tests      make san
echo "total $(awk '{s+=$2} END {print s}' "$work/times.txt") s on cores $cores; logs in $work"
