#!/usr/bin/env python3
# kills.py KORVANE DISPLAY KIND RUNS OUTDIR: the app in a real window (Xvfb on DISPLAY,
# started by run.sh), a fresh home each run holding a book of numbered pages; KIND "turns": 15
# taps 0.3 s apart, "strokes": the pen mode opened, 8 strokes 0.45 s apart; the app killed
# (SIGKILL) 0.2 s after the last, then what its record and notes on disk hold, against what was
# shown. One line a run: made, on disk, lost, and the load.
import os, plistlib, shutil, signal, subprocess, sys, time, zipfile
korvane, disp, kind, runs, out = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'window'))
from winlib import Screen, wait, png
screen = Screen(disp)
at, move, button, appwin = screen.at, screen.move, screen.button, screen.appwin
def tap(x, y, hold=0.06): screen.tap(x, y, hold)

# Page i is one flat colour: red 40 + 10 i, green 200, blue 90.
def colour(i): return (40 + 10 * i, 200, 90)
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
