#!/bin/bash
# loop.sh BUILD DEVICE DISPLAY TAG COUNT: COUNT runs of 20 taps, one line each (count, load).
BUILD=$1; DEVICE=$2; DN=$3; TAG=$4; COUNT=$5
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "${RUNS:-/tmp/ad-window-runs}"
for i in $(seq $COUNT); do
  OUT=${RUNS:-/tmp/ad-window-runs}/$TAG-$DN-$i
  L0=$(cut -d' ' -f1 /proc/loadavg)
  timeout 1500 "$HERE/run.sh" "$BUILD" $DEVICE $DN "$OUT" 20 > /dev/null 2>&1
  L1=$(cut -d' ' -f1 /proc/loadavg)
  echo "$(date -u +%H:%M) $TAG $DEVICE run $i: $(grep RESULT "$OUT/drive.log" | tail -1) load $L0-$L1" >> "${RUNS:-/tmp/ad-window-runs}/results.txt"
done
