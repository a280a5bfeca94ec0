# What the window scripts share: taps and screen reads through XTest on an Xvfb display, the
# app's window, a bounded wait, a flat PNG, and an HTTP handler that answers in one piece.
import ctypes, http.server, re, struct, subprocess, time, zlib

X = ctypes.cdll.LoadLibrary('libX11.so.6'); T = ctypes.cdll.LoadLibrary('libXtst.so.6')
X.XOpenDisplay.restype = ctypes.c_void_p; X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong; X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int), ('format', ctypes.c_int),
                ('data', ctypes.POINTER(ctypes.c_ubyte)), ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int),
                ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]
X.XGetImage.restype = ctypes.POINTER(XImage)
X.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
X.XFree.argtypes = [ctypes.c_void_p]
X.XFlush.argtypes = [ctypes.c_void_p]
T.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
T.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

class Screen:
    def __init__(self, disp):
        self.disp = disp
        self.d = None
        for _ in range(50):
            self.d = X.XOpenDisplay(disp.encode())
            if self.d: break
            time.sleep(0.2)
        self.root = X.XDefaultRootWindow(self.d)

    def grab(self, x, y, w, h):
        img = X.XGetImage(self.d, self.root, x, y, w, h, 0xffffffff, 2)
        if not img: return None
        im = img.contents
        buf = ctypes.string_at(im.data, im.bytes_per_line * h)
        bpl = im.bytes_per_line
        X.XFree(im.data); X.XFree(img)
        return (w, h, bpl, buf)

    @staticmethod
    def px(g, x, y):
        w, h, bpl, buf = g
        o = y * bpl + x * 4
        return (buf[o + 2], buf[o + 1], buf[o])

    def at(self, x, y):
        g = self.grab(int(x), int(y), 1, 1)
        return self.px(g, 0, 0) if g else (0, 0, 0)

    def press(self, x, y):
        T.XTestFakeMotionEvent(self.d, -1, int(x), int(y), 0); T.XTestFakeButtonEvent(self.d, 1, 1, 0); X.XFlush(self.d)

    def release(self):
        T.XTestFakeButtonEvent(self.d, 1, 0, 0); X.XFlush(self.d)

    def move(self, x, y):
        T.XTestFakeMotionEvent(self.d, -1, int(x), int(y), 0); X.XFlush(self.d)

    def button(self, down):
        T.XTestFakeButtonEvent(self.d, 1, 1 if down else 0, 0); X.XFlush(self.d)

    def tap(self, x, y, hold=0.08):
        self.press(x, y)
        if hold > 0: time.sleep(hold)
        self.release()

    def appwin(self):
        """The largest window on the display: (width, height, x, y)."""
        t = subprocess.run(['xwininfo', '-display', self.disp, '-root', '-children'], capture_output=True, text=True).stdout
        best = None
        for m in re.finditer(r'0x[0-9a-f]+ .*?: \(.*?\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)', t):
            w, h, x, y = map(int, m.groups())
            if w > 200 and h > 200 and (best is None or w * h > best[0] * best[1]): best = (w, h, x, y)
        return best

def wait(cond, secs, step=0.1):
    end = time.time() + secs
    while time.time() < end:
        r = cond()
        if r: return r
        time.sleep(step)
    return None

def png(w, h, rgb):
    row = b'\0' + bytes(rgb) * w
    def chunk(t, data): return struct.pack('>I', len(data)) + t + data + struct.pack('>I', zlib.crc32(t + data) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(row * h)) + chunk(b'IEND', b''))

class Replies(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def reply(self, code, ctype, body):
        b = body.encode() if isinstance(body, str) else body
        self.send_response(code)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(b)))
        self.end_headers()
        self.wfile.write(b)
