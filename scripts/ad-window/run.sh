#!/bin/bash
# run.sh BUILD DEVICE DISPLAYNUM OUTDIR TAPS (as root: the certificate goes in by a bind mount)
# Starts Xvfb, the local ad network and the app (trusting the network's certificate in a mount
# namespace of its own), then taps the banner TAPS times.
set -u
BUILD=$1; DEVICE=$2; DN=$3; OUT=$4; TAPS=${5:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$OUT"; rm -rf "$OUT/home"
# The ad network's certificate, made once in the output's parent folder, and the system's
# authorities with it for the app to trust.
KEYS=$(cd "$OUT/.." && pwd)/ad-window-keys
if [ ! -f "$KEYS/bundle.crt" ]; then
  mkdir -p "$KEYS"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$KEYS/key.pem" -out "$KEYS/cert.pem" -days 30 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null
  cat /etc/ssl/certs/ca-certificates.crt "$KEYS/cert.pem" > "$KEYS/bundle.crt"
fi
TLS=$((20000 + DN * 10)); PLAIN=$((TLS + 1))
python3 "$HERE/mkhome.py" "$OUT/home" $TLS $PLAIN $DEVICE
Xvfb :$DN -screen 0 1280x1100x24 -nolisten tcp >/dev/null 2>&1 & XV=$!
python3 "$HERE/serve.py" $TLS $PLAIN "$KEYS/cert.pem" "$KEYS/key.pem" "$OUT/requests.log" 120 >"$OUT/serve.err" 2>&1 & SV=$!
for i in $(seq 100); do curl -s -m 2 -o /dev/null http://127.0.0.1:$PLAIN/ping && break; sleep 0.3; done
SCALE=1; [ "$DEVICE" = phone ] && SCALE=2
unshare -m bash -c "mount --bind '$KEYS/bundle.crt' /etc/ssl/certs/ca-certificates.crt && \
  exec env DISPLAY=:$DN SDL_VIDEODRIVER=x11 KV_AD_TRACE=1 '$BUILD/bin/korvane' --home '$OUT/home' --device $DEVICE --scale $SCALE" \
  >"$OUT/app.out" 2>"$OUT/app.err" & APP=$!
python3 "$HERE/drive.py" :$DN $DEVICE $TAPS "$OUT" "$OUT/requests.log" > "$OUT/drive.log" 2>&1
RC=$?
kill $APP 2>/dev/null; sleep 2; kill -9 $APP 2>/dev/null
pkill -P $APP 2>/dev/null
kill $SV $XV 2>/dev/null
wait 2>/dev/null
tail -1 "$OUT/drive.log"
exit $RC
