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
# AD_LANDING (the landing page) and AD_BANNER (the banner's own page): what the page does as it
# goes, as real ones' analytics do: plain (nothing), busy:S (its pagehide handler busy for S
# seconds), syncxhr:S (a synchronous request in its unload handler to a host that answers after
# S seconds, or never), beacon (a beacon and a kept-alive fetch to a slow host as it goes). Every
# variant but plain also sends a hit as it loads.
def landing_script(kind):
    if kind == 'plain': return ''
    name, _, arg = kind.partition(':')
    hit = "fetch('/collect?load=1').catch(function(){});"
    if name == 'busy':
        go = ("addEventListener('pagehide',function(){var t=Date.now();while(Date.now()-t<%d){}});"
              % int(float(arg) * 1000))
    elif name == 'syncxhr':
        go = ("addEventListener('unload',function(){try{var x=new XMLHttpRequest();"
              "x.open('GET','/slow?s=%s',false);x.send();}catch(e){}});" % arg)
    elif name == 'beacon':
        go = ("addEventListener('pagehide',function(){navigator.sendBeacon('/beacon?b=1','x');"
              "fetch('/slow?s=never',{keepalive:true}).catch(function(){});});")
    else:
        raise SystemExit('unknown page variant ' + kind)
    return '<script>' + hit + go + '</script>'
LANDING_SCRIPT = landing_script(os.environ.get('AD_LANDING', 'plain'))
BANNER_SCRIPT = landing_script(os.environ.get('AD_BANNER', 'plain'))
counter = [0]
def ad_page():
    counter[0] += 1
    n = counter[0]
    landing = 'http://127.0.0.1:%s/landing?ad=%d' % (plain_port, n)
    return ("<html><head><meta name='viewport' content='width=320'><style>body{margin:0;background:#00c000}"
            "a{display:block;width:320px;height:50px}</style>%s</head><body>"
            "<a href='%s' onclick=\"location.href='tealmsg:///click?u='+encodeURIComponent('https://'+location.host+'/click?ai=%d');"
            "var u=this.href;setTimeout(function(){location.href='tealmsg:///open?a=browser&u='+encodeURIComponent(u);},10);"
            "return false;\"></a></body></html>" % (BANNER_SCRIPT, landing, n))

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
                              "<html><head><meta name='viewport' content='width=device-width'>%s</head>"
                              "<body style='margin:0;background:#ff00ff;height:3000px'><h1>landing</h1></body></html>"
                              % LANDING_SCRIPT)
        if p == '/slow':
            # An analytics host that takes its time: answers after the seconds asked, or never.
            secs = dict(q.split('=', 1) for q in self.path.partition('?')[2].split('&') if '=' in q).get('s', '5')
            time.sleep(3600 if secs == 'never' else float(secs))
            return self.reply(200, 'text/plain', 'ok')
        if p in ('/beacon', '/collect'):
            return self.reply(204, 'text/plain', '')
        return self.reply(404 if p not in ('/exmet.php', '/exclick.php', '/click') else 200, 'text/plain', 'ok')

class S(http.server.ThreadingHTTPServer):
    daemon_threads = True

tls = S(('127.0.0.1', int(tls_port)), H); tls.tls = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(certfile, keyfile)
tls.socket = ctx.wrap_socket(tls.socket, server_side=True)
plain = S(('127.0.0.1', int(plain_port)), H); plain.tls = False
threading.Thread(target=tls.serve_forever, daemon=True).start()
plain.serve_forever()
