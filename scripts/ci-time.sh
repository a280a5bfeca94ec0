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
# Each step's wall time, and its processor time (user + system, all processes): on a machine
# that is busy with other work the wall time grows, the processor time much less.
step() {
  local name=$1; shift
  /usr/bin/time -o "$work/$name.time" -f '%e %U %S' taskset -c "$cores" "$@" > "$work/$name.log" 2>&1 ||
    { echo "$name failed (see $work/$name.log)"; exit 1; }
  read -r wall user sys < "$work/$name.time"
  printf '%-16s %6.0f s wall %7.0f s processor\n' "$name" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')" | tee -a "$work/times.txt"
}
step install        make deps
# `make test` builds with warnings as errors: build the same way here, or the test step
# would build everything a second time.
step release-build  make build WERROR=ON
step release-tests  make test
step san-build      make san-build
step san-tests      make san
awk -v c="$cores" -v w="$work" '{s+=$2; p+=$5} END {printf "total %d s wall, %d s processor, on cores %s; logs in %s\n", s, p, c, w}' "$work/times.txt"
