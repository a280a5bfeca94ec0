#!/usr/bin/env python3
# Local ad network for window runs: https (Teal script and ad pages) and http (mediation config,
# metric pings, landing page). Every request is logged with its time.
import http.server, ssl, sys, threading, time, json, os
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'window'))
from winlib import Replies


tls_port, plain_port, certfile, keyfile, log_path, refresh = sys.argv[1:7]
log = open(log_path, 'a', buffering=1)
SUPPORT = r"""
function TEAL_buildAdURL(p) {
  var slot = p.slotname || '';
  var url = location.origin + '/ad?slot=' + encodeURIComponent(slot) + '&kind=' + (p.format || 'banner') +
            '&w=' + (p.ad_frame ? p.ad_frame.w : 0);
  location.href = 'tealmsg:///loadAdURL?url=' + encodeURIComponent(url) + '&type=teal';
}
"""
counter = [0]
def ad_page():
    counter[0] += 1
    n = counter[0]
    landing = 'http://127.0.0.1:%s/landing?ad=%d' % (plain_port, n)
    return ("<html><head><meta name='viewport' content='width=320'><style>body{margin:0;background:#00c000}"
            "a{display:block;width:320px;height:50px}</style></head><body>"
            "<a href='%s' onclick=\"location.href='tealmsg:///click?u='+encodeURIComponent('https://'+location.host+'/click?ai=%d');"
            "var u=this.href;setTimeout(function(){location.href='tealmsg:///open?a=browser&u='+encodeURIComponent(u);},10);"
            "return false;\"></a></body></html>" % (landing, n))

class H(Replies):
    def do_GET(self):
        log.write('%.3f %s %s\n' % (time.time(), 'https' if self.server.tls else 'http', self.path))
        p = self.path.split('?')[0]
        if p == '/teal/sdk-core-v40.js':
            return self.reply(200, 'application/javascript', SUPPORT)
        if p == '/ad':
            return self.reply(200, 'text/html; charset=utf-8', ad_page())
        if p == '/getInfo.php':
            cfg = {"extra": {"transition": 0, "refresh_interval": int(refresh)},
                   "rations": [{"type": 1, "nid": "t", "nname": "teal", "weight": 100, "priority": 1, "key": "shelf"}]}
            return self.reply(200, 'application/json', json.dumps(cfg))
        if p == '/landing':
            return self.reply(200, 'text/html; charset=utf-8',
                              "<html><head><meta name='viewport' content='width=device-width'></head>"
                              "<body style='margin:0;background:#ff00ff;height:3000px'><h1>landing</h1></body></html>")
        return self.reply(404 if p not in ('/exmet.php', '/exclick.php', '/click') else 200, 'text/plain', 'ok')

class S(http.server.ThreadingHTTPServer):
    daemon_threads = True

tls = S(('127.0.0.1', int(tls_port)), H); tls.tls = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(certfile, keyfile)
tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
plain = S(('127.0.0.1', int(plain_port)), H); plain.tls = False
threading.Thread(target=tls.serve_forever, daemon=True).start()
plain.serve_forever()
