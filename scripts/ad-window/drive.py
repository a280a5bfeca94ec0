#!/usr/bin/env python3
# drive.py DISPLAY DEVICE TAPS OUTDIR REQUESTLOG: taps the strip's banner as a user does (tap, wait
# for the in-ad page, Done, tap again) through XTest, and counts the pages that opened.
import random, sys, time, os
disp, device, taps, out, reqlog = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'window'))
from winlib import Screen, wait
screen = Screen(disp)
grab, px, at, appwin = screen.grab, screen.px, screen.at, screen.appwin
t0 = time.time()
def log(msg):
    print('%8.3f %s %s' % (time.time() - t0, time.strftime('%H:%M:%S'), msg), flush=True)

def near(a, b, tol=14): return all(abs(p - q) <= tol for p, q in zip(a, b))
GREEN = (0, 192, 0); MAGENTA = (255, 0, 255)
W, H = 1280, 1100
def find(colour, step=4):
    g = grab(0, 0, W, H)
    xs, ys = [], []
    for y in range(0, H, step):
        for x in range(0, W, step):
            if near(px(g, x, y), colour): xs.append(x); ys.append(y)
    if not xs: return None
    return (min(xs), min(ys), max(xs), max(ys))
# KV_TAP_HOLD: seconds the finger stays down (0: press and release at once, as xdotool's click).
HOLD = float(os.environ.get('KV_TAP_HOLD', '0.08'))
# KV_TAP_TIMING: mixed (half the taps after an impression, half at the user's rhythm),
# impression (every tap KV_TAP_AFTER s after the next banner's impression), closed (KV_TAP_AFTER s
# after the page is seen gone) or released (KV_TAP_AFTER s after the app's trace says the strip's
# hold went, without looking for the banner first: the tablet shelf puts its strip back 2 s after
# a page closes, so such a tap may find the shelf there; the log says what was under the finger).
TIMING = os.environ.get('KV_TAP_TIMING', 'mixed')
# KV_TAP_AFTER: the range of seconds after an impression a timed tap comes (default 0.25,0.55).
AFTER = [float(v) for v in os.environ.get('KV_TAP_AFTER', '0.25,0.55').split(',')]
def tap(x, y): screen.tap(x, y, HOLD)
def landings():
    try: return sum(1 for l in open(reqlog) if ' /landing' in l)
    except OSError: return 0
def impressions():
    try: return sum(1 for l in open(os.path.join(out, 'app.err'), errors='replace') if 'impression of' in l)
    except OSError: return 0
def released():
    try: return sum(1 for l in open(os.path.join(out, 'app.err'), errors='replace') if 'hold released' in l)
    except OSError: return 0
def presents():
    try: return sum(1 for l in open(os.path.join(out, 'app.err'), errors='replace') if ' presents from ' in l)
    except OSError: return 0
box = wait(lambda: find(GREEN, 8), 180, 1)
if not box: log('no banner in 180 s'); print('RESULT opened 0 of %d: no banner' % taps); sys.exit(2)
win = appwin(); log('window %s banner box %s' % (win, box))
bx, by = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
ww, wh, wx, wy = win
done = (wx + ww - 30, wy + wh - (44 if device == 'tablet' else 88) // 2)
marks = ''
for i in range(1, taps + 1):
    if not (TIMING == 'released' and i > 1) and not wait(lambda: near(at(bx, by), GREEN), 180, 0.2):
        log('tap %d: no banner at %d,%d for 180 s' % (i, bx, by)); marks += 'x'; break
    before = landings(); before_pres = presents()
    seen = at(bx, by)
    log('tap %d at %d,%d (there: %s)' % (i, bx, by, 'banner' if near(seen, GREEN) else 'rgb%s' % (seen,)))
    tap(bx, by)
    opened = wait(lambda: landings() > before and near(at(wx + ww // 2, wy + wh // 2), MAGENTA), 20, 0.1)
    if not opened and presents() > before_pres and wait(lambda: near(at(wx + ww // 2, wy + wh // 2), MAGENTA), 60, 0.2):
        # Under a heavy load the page may come after the first wait: slow, not lost.
        log('tap %d: page open late (landing requests %d -> %d)' % (i, before, landings()))
        marks += 'L'
        opened = True
    elif not opened:
        marks += '-'
        log('tap %d: NOTHING opened (landing requests %d -> %d, presentations %d -> %d)'
            % (i, before, landings(), before_pres, presents()))
        time.sleep(2)
        continue
    if marks[-1:] != 'L':
        marks += 'o'
        log('tap %d: page open' % i)
    time.sleep(1.0)
    closed = False
    before_rel = released()
    for attempt in range(5):
        tap(*done)
        if wait(lambda: not near(at(wx + ww // 2, wy + wh // 2), MAGENTA), 8, 0.05):
            closed = True; break
        log('tap %d: Done did not close, again' % i)
    log('tap %d: page closed %s' % (i, closed))
    if not closed: break
    # Half the taps wait for the next banner's impression (read from the app's trace) and come
    # 0.25-0.55 s after it; the others follow the user's own rhythm.
    if TIMING == 'released':
        # From the app's own trace: the strip is back the moment the page's screen has gone.
        wait(lambda: released() > before_rel, 8, 0.01)
        time.sleep(random.uniform(*AFTER))
        log('tap %d: the next tap comes after the strip is back' % i)
    elif TIMING == 'closed':
        time.sleep(random.uniform(*AFTER))
        log('tap %d: the next tap comes after the close' % i)
    elif i % 2 == 0 or TIMING == 'impression':
        before_imp = impressions()
        if wait(lambda: impressions() > before_imp, 8, 0.02):
            time.sleep(random.uniform(*AFTER))
            log('tap %d: the next tap comes after an impression' % i)
    else:
        time.sleep(random.uniform(0.5, 3.0))
log('marks %s' % marks)
print('RESULT opened %d of %d: %s' % (marks.count('o') + marks.count('L'), taps, marks))
sys.exit(0 if marks.count('o') + marks.count('L') == taps else 1)
