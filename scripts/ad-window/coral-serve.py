#!/usr/bin/python3
# coral-serve.py PORT PACE LOG [MODE]: a local ad network whose Coral page is a 200 chunked
# answer that never ends, at PACE bytes a second (0: as fast as the connection takes it). Other
# modes: "script", a page that comes in whole and then reads such an answer from its own script;
# "stall", a page that stops after its first 2,000 bytes and never ends; "flood", a page asking
# its own host for 20 pictures every 100 ms; "stuck", a page whose beacons and fetches go to a
# host that takes the connection and never answers. The rotation is Coral, then a house ad,
# refreshed every 6 s. Every request is logged with its time.
import http.server, sys, threading, time, json, itertools, os
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'window'))
from winlib import Replies, png


port, pace, log_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
mode = sys.argv[4] if len(sys.argv) > 4 else 'page'
SCRIPTED = ("<html><head><title>Banner</title></head><body style='margin:0;background:#c000c0'><script>"
            "addEventListener('load', () => setTimeout(() => fetch('/stream').then(r => {"
            " const reader = r.body.getReader(); const pump = () => reader.read().then(pump); pump(); }), 0));"
            "</script></body></html>")
FLOOD = ("<html><head><title>Banner</title></head><body style='margin:0;background:#c0c000'><script>"
         "setInterval(() => { for (let i = 0; i < 20; i++) new Image().src = '/flood.png?' + Math.random(); }, 100);"
         "</script></body></html>")
# A host that takes connections and never answers: the stuck page's requests wait on it.
import socket
silent = socket.socket(); silent.bind(('127.0.0.1', 0)); silent.listen(512)
SILENT = 'http://127.0.0.1:%d' % silent.getsockname()[1]
STUCK = ("<html><head><title>Banner</title></head><body style='margin:0;background:#00c0c0'><script>"
         "setInterval(() => { navigator.sendBeacon('%s/beacon', 'x');"
         " fetch('%s/store', {mode: 'no-cors', keepalive: true}).catch(() => {}); }, 100);"
         "</script></body></html>") % (SILENT, SILENT)
log = open(log_path, 'a', buffering=1)
lock = threading.Lock()
sent = [0]

BANNER = png(320, 50, (0, 160, 0))
FILLER = (b'<p>and the banner goes on</p>\n' * 2200)[:65536]

class H(Replies):
    def endless(self):
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Transfer-Encoding', 'chunked')
        self.end_headers()
        head = b"<html><head><title>Banner</title></head><body style='margin:0;background:#c00000'>"
        t0 = time.time(); n = 0
        try:
            for i in itertools.count():
                piece = head if i == 0 else FILLER
                if pace:
                    due = t0 + n / pace
                    if due > time.time(): time.sleep(due - time.time())
                self.wfile.write(b'%x\r\n' % len(piece) + piece + b'\r\n')
                n += len(piece)
                with lock: sent[0] += len(piece)
        except OSError:
            pass
        log.write('%.3f closed after %d\n' % (time.time(), n))
    def stall(self):
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Transfer-Encoding', 'chunked')
        self.end_headers()
        head = (b"<html><head><title>Banner</title></head><body style='margin:0;background:#c06000'>" +
                FILLER)[:2000]
        try:
            self.wfile.write(b'%x\r\n' % len(head) + head + b'\r\n')
            self.wfile.flush()
            with lock: sent[0] += len(head)
            while True:
                time.sleep(1)
                # Nothing more is sent; a closed connection shows at the next read.
                self.connection.settimeout(0.01)
                try:
                    if self.connection.recv(1) == b'': break
                except socket.timeout:
                    pass
        except OSError:
            pass
        log.write('%.3f stalled page closed\n' % time.time())
    def do_GET(self):
        log.write('%.3f %s\n' % (time.time(), self.path))
        p = self.path.split('?')[0]
        if p.startswith('/apps/'):
            if mode == 'script': return self.reply(200, 'text/html; charset=utf-8', SCRIPTED)
            if mode == 'flood': return self.reply(200, 'text/html; charset=utf-8', FLOOD)
            if mode == 'stuck': return self.reply(200, 'text/html; charset=utf-8', STUCK)
            if mode == 'stall': return self.stall()
            return self.endless()
        if p == '/stream': return self.endless()
        if p == '/getInfo.php':
            cfg = {"extra": {"transition": 0, "refresh_interval": 6},
                   "rations": [{"type": 17, "nid": "c", "nname": "coral", "weight": 90, "priority": 1,
                                "key": "Coral|;|customCoral"},
                               {"type": 9, "nid": "h", "nname": "house", "weight": 10, "priority": 2}]}
            return self.reply(200, 'application/json', json.dumps(cfg))
        if p == '/custom.php':
            return self.reply(200, 'application/json', json.dumps(
                {"ad_text": "", "ad_type": 1, "launch_type": 2, "webview_animation_type": 0,
                 "redirect_url": "http://127.0.0.1:%d/landing" % port,
                 "img_url": "http://127.0.0.1:%d/banner.png" % port}))
        if p == '/banner.png': return self.reply(200, 'image/png', BANNER)
        if p == '/flood.png': return self.reply(200, 'image/png', BANNER)
        return self.reply(200, 'text/plain', 'ok')

class S(http.server.ThreadingHTTPServer):
    daemon_threads = True
def report():
    while True:
        time.sleep(1)
        with lock: log.write('%.3f sent %d\n' % (time.time(), sent[0]))
threading.Thread(target=report, daemon=True).start()
S(('127.0.0.1', port), H).serve_forever()
