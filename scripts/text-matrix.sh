#!/usr/bin/env bash
# Scores the producer matrix of the text corpus (scripts/make-text-corpus.sh matrix): each case of
# tests/tools/text-matrix/cases.tsv is one line of every matrix PDF, and is read right when a line of
# that PDF's dump is exactly the case's line.
#
#   scripts/text-matrix.sh score DUMP [-v]   per producer and font set-up: lines read right, and
#                                            the wrong ones with the nearest line read (-v: all)
#   scripts/text-matrix.sh both OLD NEW      cases right in OLD and wrong in NEW, and the other way
#
# DUMP, OLD and NEW are dumps of the corpus (scripts/text-corpus.sh dump TREE OUT); the matrix is
# their matrix/ folder. CASES overrides the list of cases.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
CASES=${CASES:-$here/tests/tools/text-matrix/cases.tsv}

case ${1:-} in
  score | both) ;;
  *) sed -n '2,12p' "$0"; exit 2 ;;
esac

python3 - "$CASES" "$@" <<'PY'
import difflib, os, sys, unicodedata
cases_path, mode, args = sys.argv[1], sys.argv[2], sys.argv[3:]

cases = []
for line in open(cases_path, encoding="utf-8"):
    line = line.rstrip("\n")
    if line and not line.startswith("#"):
        cid, lang, text = line.split("\t")
        cases.append((cid, lang, text))

def dumps(root):
    """name (producer-setup) -> list of lines read, for every matrix PDF dumped under root."""
    out = {}
    d = os.path.join(root, "matrix")
    if not os.path.isdir(d):
        sys.exit(f"no matrix dumps in {d}")
    for n in sorted(os.listdir(d)):
        if n.endswith(".pdf.txt"):
            text = open(os.path.join(d, n), encoding="utf-8", errors="replace").read()
            out[n[:-8]] = [l for l in text.split("\n") if not l.startswith("\f page ")]
    return out

def results(lines):
    got = set(lines)
    return {cid: text in got for cid, _, text in cases}

def nearest(text, lines):
    # Compared in compatibility form, so that a line of presentation forms or odd spaces is still
    # found as the nearest one.
    fold = lambda s: unicodedata.normalize("NFKC", s).replace("\t", " ")
    folded = {}
    for l in lines:
        folded.setdefault(fold(l), l)
    best = difflib.get_close_matches(fold(text), list(folded), n=1, cutoff=0)
    return folded[best[0]] if best else "(nothing)"

def show(s):
    # Controls and invisible characters shown by name, so a wrong line shows what differs.
    names = {"\t": "<TAB>", "\u00a0": "<NBSP>", "\u200c": "<ZWNJ>", "\u200d": "<ZWJ>", "\u200e": "<LRM>",
             "\u200f": "<RLM>"}
    return "".join(names.get(c, f"<U+{ord(c):04X}>" if ord(c) < 32 else c) for c in s)

if mode == "score":
    root, verbose = args[0], "-v" in args[1:]
    all_right = all_total = 0
    for name, lines in dumps(root).items():
        res = results(lines)
        right = sum(res.values())
        all_right += right
        all_total += len(res)
        print(f"{name}: {right}/{len(res)}")
        for cid, lang, text in cases:
            if not res[cid] or verbose:
                mark = "ok " if res[cid] else "   "
                print(f"  {mark}{cid:<18} want: {show(text)}")
                if not res[cid]:
                    print(f"  {'':21} read: {show(nearest(text, lines))}")
    print(f"== {all_right}/{all_total} matrix lines read right")
else:
    old, new = dumps(args[0]), dumps(args[1])
    worse = better = 0
    for name in sorted(set(old) | set(new)):
        if name not in old or name not in new:
            print(f"{name}: only in {'new' if name not in old else 'old'}")
            continue
        a, b = results(old[name]), results(new[name])
        for cid, lang, text in cases:
            if a[cid] != b[cid]:
                if a[cid]:
                    worse += 1
                else:
                    better += 1
                print(f"{name}: {cid} {'RIGHT -> WRONG' if a[cid] else 'wrong -> right'}")
                print(f"    want: {show(text)}")
                print(f"    old:  {show(nearest(text, old[name]))}")
                print(f"    new:  {show(nearest(text, new[name]))}")
    print(f"== {better} right now that were wrong, {worse} wrong now that were right")
PY
