#!/bin/bash
# run.sh BUILD DISPLAYNUM KIND RUNS OUTDIR: Xvfb on the display, then kills.py (see there), all
# with the network cut.
set -u
BUILD=$1; DN=$2; KIND=$3; RUNS=$4; OUT=$5
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT"
exec "$HERE/../offline.sh" bash -c "Xvfb :$DN -screen 0 1280x1100x24 -nolisten tcp >/dev/null 2>&1 & XV=\$!; \
  python3 '$HERE/kills.py' '$BUILD/bin/korvane' :$DN $KIND $RUNS '$OUT'; kill \$XV; wait"
