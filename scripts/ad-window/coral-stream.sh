#!/bin/bash
# coral-stream.sh BUILD DISPLAYNUM PACE OUTDIR [SECONDS] [MODE]: the app's tablet shelf under
# Xvfb with a Coral page that streams without end at PACE bytes a second (0: loopback speed), or
# with MODE "script" a page whose script does once it came in, "stall", "flood" or "stuck" (see
# coral-serve.py). Each second prints the Coral pages asked, the house banners shown, the bytes
# the server sent and the resident size of every web engine process of the app (web and network
# processes).
set -u
BUILD=$1; DN=$2; PACE=$3; OUT=$4; SECS=${5:-60}; MODE=${6:-page}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT"; rm -rf "$OUT/home"; : > "$OUT/requests.log"
PORT=$((20000 + DN * 10 + 5))
/usr/bin/python3 - "$OUT/home" $PORT <<'PY'
import plistlib, sys, os
home, port = sys.argv[1], sys.argv[2]
p = os.path.join(home, 'Library/Preferences/com.korvane.Korvane.plist')
os.makedirs(os.path.dirname(p), exist_ok=True)
base = 'http://127.0.0.1:%s' % port
d = {'service_websites_url': base + '/websites.xml', 'service_help_en_url': base + '/help/en',
     'service_help_ja_url': base + '/help/ja', 'service_analytics_url': base + '/b/',
     'mediator_server_url': base, 'coral_image_server_url': base, 'coral_ad_server_url': base,
     'show_ad_on_filelist': True, 'bookshelf_list_type': 0}
with open(p, 'wb') as f: plistlib.dump(d, f, fmt=plistlib.FMT_BINARY)
PY
Xvfb :$DN -screen 0 1280x1100x24 -nolisten tcp >/dev/null 2>&1 & XV=$!
/usr/bin/python3 "$HERE/coral-serve.py" $PORT $PACE "$OUT/requests.log" $MODE >"$OUT/serve.err" 2>&1 & SV=$!
for i in $(seq 100); do curl -s -m 2 -o /dev/null http://127.0.0.1:$PORT/ping && break; sleep 0.3; done
DISPLAY=:$DN SDL_VIDEODRIVER=x11 KV_AD_TRACE=1 "$BUILD/bin/korvane" --home "$OUT/home" --device tablet --scale 1 \
  >"$OUT/app.out" 2>"$OUT/app.err" & APP=$!
# The app's engine processes from one listing a second: their resident sizes, in MB.
engine() {
  ps -e -o pid=,ppid=,rss=,comm= | awk -v app=$APP '
    { parent[$1] = $2; rss[$1] = $3; name[$1] = $4 }
    END { for (p in parent) { q = p; while (q in parent && q != app && q > 1) q = parent[q];
            if (q != app || p == app) continue;
            if (name[p] ~ /^WPEWebProcess/) web += rss[p]; else if (name[p] ~ /^WPENetwork/) net += rss[p] }
          printf "%d %d", web / 1024, net / 1024 }'
}
echo "# build $BUILD pace $PACE $MODE load $(cut -d' ' -f1-3 /proc/loadavg)" | tee "$OUT/samples.txt"
echo "# s coral_pages house_banners sent_MB web_MB net_MB" | tee -a "$OUT/samples.txt"
T0=$(date +%s.%N)
for s in $(seq $SECS); do
  # Each sample at its second from the start, however long the last one took.
  sleep "$(echo "$T0 + $s - $(date +%s.%N)" | bc | sed 's/^-.*/0/')"
  read WEB NET < <(engine)
  PAGES=$(grep -c ' /apps/' "$OUT/requests.log"); HOUSE=$(grep -c " /custom.php" "$OUT/requests.log")
  SENT=$(grep ' sent ' "$OUT/requests.log" | tail -1 | awk '{print int($3/1048576)}')
  echo "$s $PAGES $HOUSE ${SENT:-0} $WEB $NET" | tee -a "$OUT/samples.txt"
  # The machine is shared: a run whose engine grows past 6 GB stops there.
  if [ $((WEB + NET)) -gt 6144 ]; then echo "# stopped: over 6 GB" | tee -a "$OUT/samples.txt"; break; fi
done
echo "# load after $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$OUT/samples.txt"
KIDS=$(ps -e -o pid=,ppid= | awk -v app=$APP '$2 == app {print $1}')
kill $APP 2>/dev/null; sleep 2; kill -9 $APP $KIDS 2>/dev/null
kill $SV $XV 2>/dev/null
wait 2>/dev/null
