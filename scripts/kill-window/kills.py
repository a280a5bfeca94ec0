#!/usr/bin/env python3
# kills.py KORVANE DISPLAY KIND RUNS OUTDIR: the app in a real window (Xvfb on DISPLAY,
# started by run.sh), a fresh home each run holding a book of numbered pages; KIND "turns": 15
# taps 0.3 s apart, "strokes": the pen mode opened, 8 strokes 0.45 s apart; the app killed
# (SIGKILL) 0.2 s after the last, then what its record and notes on disk hold, against what was
# shown. One line a run: made, on disk, lost, and the load.
import ctypes, os, plistlib, re, shutil, signal, struct, subprocess, sys, time, zipfile, zlib
korvane, disp, kind, runs, out = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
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
X.XFree.argtypes = [ctypes.c_void_p]; X.XFlush.argtypes = [ctypes.c_void_p]
T.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
T.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
d = None
for _ in range(50):
    d = X.XOpenDisplay(disp.encode())
    if d: break
    time.sleep(0.2)
root = X.XDefaultRootWindow(d)

def at(x, y):
    img = X.XGetImage(d, root, x, y, 1, 1, 0xffffffff, 2)
    if not img: return (0, 0, 0)
    b = ctypes.string_at(img.contents.data, 4)
    X.XFree(img.contents.data); X.XFree(img)
    return (b[2], b[1], b[0])
def move(x, y): T.XTestFakeMotionEvent(d, -1, int(x), int(y), 0); X.XFlush(d)
def button(down): T.XTestFakeButtonEvent(d, 1, 1 if down else 0, 0); X.XFlush(d)
def tap(x, y, hold=0.06):
    move(x, y); button(True); time.sleep(hold); button(False)
def appwin():
    t = subprocess.run(['xwininfo', '-display', disp, '-root', '-children'], capture_output=True, text=True).stdout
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

# Page i is one flat colour: red 40 + 10 i, green 200, blue 90.
def colour(i): return (40 + 10 * i, 200, 90)
def png(w, h, rgb):
    row = b'\0' + bytes(rgb) * w
    def chunk(t, data): return struct.pack('>I', len(data)) + t + data + struct.pack('>I', zlib.crc32(t + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(row * h)) + chunk(b'IEND', b''))
def pageShown(win):
    w, h, x, y = win
    c = at(x + w // 2, y + h // 3)
    for i in range(20):
        if all(abs(a - b) <= 6 for a, b in zip(c, colour(i))): return i
    return None
def load(): return os.getloadavg()[0]

def onDisk(home):
    page, strokes = None, {}
    for dirpath, _, files in os.walk(os.path.join(home, 'Library')):
        for f in files:
            p = os.path.join(dirpath, f)
            try: v = plistlib.load(open(p, 'rb'))
            except Exception: continue
            if isinstance(v, dict) and isinstance(v.get('NoteData'), dict): v = v['NoteData']
            if isinstance(v, dict) and 'lastPage' in v: page = v['lastPage']
            elif isinstance(v, dict) and 'drawables' in v: strokes[f] = len(v['drawables'])
    return page, sum(strokes.values())

os.makedirs(out, exist_ok=True)
for run in range(1, runs + 1):
    home = os.path.join(out, 'home')
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(os.path.join(home, 'Library/Preferences'))
    os.makedirs(os.path.join(home, 'Documents'))
    prefs = {'page_turn_effect': 0, 'tap_zones': 2, 'show_ad_on_filelist': False,
             'service_websites_url': 'http://127.0.0.1:9/', 'service_analytics_url': 'http://127.0.0.1:9/',
             'mediator_server_url': 'http://127.0.0.1:9', 'teal_script_host': '127.0.0.1:9',
             'teal_ad_host': '127.0.0.1:9'}
    plistlib.dump(prefs, open(os.path.join(home, 'Library/Preferences/com.korvane.Korvane.plist'), 'wb'),
                  fmt=plistlib.FMT_BINARY)
    book = os.path.join(home, 'Documents/book.cbz')
    with zipfile.ZipFile(book, 'w') as z:
        for i in range(20): z.writestr('%02d.png' % i, png(300, 450, colour(i)))
    log = open(os.path.join(out, 'app-%d.err' % run), 'w')
    app = subprocess.Popen([korvane, '--home', home, '--device', 'phone', '--scale', '1', '--open', book],
                           env=dict(os.environ, DISPLAY=disp, SDL_VIDEODRIVER='x11'), stdout=log, stderr=log)
    win = wait(appwin, 60, 0.3)
    shown0 = wait(lambda: pageShown(win) == 0, 60, 0.2) if win else None
    if not shown0:
        print('run %d: no first page (window %s, colour %s)' % (run, win, at(win[2] + win[0] // 2, win[3] + win[1] // 3) if win else None), flush=True)
        app.kill(); app.wait(); continue
    time.sleep(2.5)  # the open's own writes are done
    w, h, x, y = win
    made = 0
    if kind == 'turns':
        for i in range(15):
            if i: time.sleep(0.3 - 0.06)
            tap(x + w * 0.9, y + h * 0.7)
        time.sleep(0.2)
        shown = pageShown(win)
        app.send_signal(signal.SIGKILL); app.wait()
        page, _ = onDisk(home)
        made = shown if shown is not None else -1
        lost = made - (page or 0)
        print('run %2d turns: shown page %s, on disk %s, lost %d, load %.1f' % (run, shown, page, lost, load()), flush=True)
    else:
        # The menu from the middle, then its pen button: the fourth of six along the bottom of the
        # phone's 320 x 480 window.
        tap(x + w // 2, y + h // 2)
        time.sleep(1.0)
        tap(x + 190, y + h - 22)
        time.sleep(1.0)
        for i in range(8):
            if i: time.sleep(0.45 - 0.12)
            sy = y + h * (0.3 + 0.05 * i)
            move(x + w * 0.3, sy); button(True)
            for k in range(1, 7):
                time.sleep(0.02); move(x + w * (0.3 + 0.05 * k), sy + 2 * k)
            button(False)
        time.sleep(0.2)
        app.send_signal(signal.SIGKILL); app.wait()
        _, strokes = onDisk(home)
        print('run %2d strokes: drawn 8, on disk %d, lost %d, load %.1f' % (run, strokes, 8 - strokes, load()), flush=True)
