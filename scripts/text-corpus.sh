#!/usr/bin/env bash
# Compares the page text two builds of the text engine extract from a corpus of PDFs.
#
#   scripts/text-corpus.sh build TREE           builds TREE's kv_textdump (build/release)
#   scripts/text-corpus.sh dump TREE OUT        dumps every corpus PDF into OUT, one file each
#   scripts/text-corpus.sh diff OLD NEW [-s]    per file: lines changed, and the changed lines
#                                               (-s: the summary alone)
#   scripts/text-corpus.sh run TREE [OLD]       the three above: TREE's dumps go to
#                                               $CORPUS/run-<commit>, compared with OLD
#                                               (default $CORPUS/base-4589cfe)
#
# TREE is a checkout of Korvane; one that has no tests/tools/kv_textdump.cmake gets the target
# from this checkout's through CMAKE_PROJECT_INCLUDE. The corpus is every *.pdf below
# $CORPUS/docs (symbolic links followed); CORPUS defaults to /work/corpus. scripts/make-text-corpus.sh
# makes the corpus; scripts/text-matrix.sh scores the producer matrix in two dumps.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
CORPUS=${CORPUS:-/work/corpus}
JOBS=${JOBS:-3}
TIMEOUT=${TIMEOUT:-600}

build() {
  local tree=$1 extra=()
  [ -f "$tree/tests/tools/kv_textdump.cmake" ] ||
    extra=(-DCMAKE_PROJECT_INCLUDE="$here/tests/tools/kv_textdump.cmake")
  if [ ! -f "$tree/build/release/build.ninja" ] || [ ${#extra[@]} -gt 0 ]; then
    cmake -S "$tree" -B "$tree/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_WERROR=ON \
      "${extra[@]}" >/dev/null
  fi
  nice cmake --build "$tree/build/release" -j4 --target kv_textdump
}

dump() {
  local tree=$1 out=$2 tool
  tool=$(cd "$tree" && pwd)/build/release/bin/kv_textdump
  [ -x "$tool" ] || { echo "no $tool: run '$0 build $tree' first" >&2; exit 1; }
  mkdir -p "$out"
  git -C "$tree" describe --always --dirty >"$out/COMMIT" 2>/dev/null || true
  : >"$out/ERRORS"
  (cd "$CORPUS/docs" && find -L . -name '*.pdf' -type f | sed 's|^\./||' | sort) |
    TOOL=$tool OUT=$out DOCS=$CORPUS/docs TIMEOUT=$TIMEOUT xargs -d '\n' -P "$JOBS" -I{} bash -c '
      f="$1"; mkdir -p "$OUT/$(dirname "$f")"
      nice timeout "$TIMEOUT" "$TOOL" "$DOCS/$f" >"$OUT/$f.txt" 2>"$OUT/$f.err" || echo "$f: exit $?" >>"$OUT/ERRORS"
      [ -s "$OUT/$f.err" ] || rm -f "$OUT/$f.err"' _ {}
  echo "$(find "$out" -name '*.pdf.txt' | wc -l) files dumped into $out; $(wc -l <"$out/ERRORS") failed (ERRORS)"
}

diffdumps() {
  python3 - "$@" <<'PY'
import difflib, os, re, sys
old, new = sys.argv[1], sys.argv[2]
summary = "-s" in sys.argv[3:]

def pages(path):
    if not os.path.exists(path):
        return None
    text = open(path, encoding="utf-8", errors="replace").read()
    out = {}
    for part in text.split("\f page ")[1:]:
        head, _, body = part.partition("\n")
        out[int(head)] = body.split("\n")[:-1] if body.endswith("\n") else body.split("\n")
    return out

def files(root):
    for d, _, names in os.walk(root):
        for n in names:
            if n.endswith(".pdf.txt"):
                yield os.path.relpath(os.path.join(d, n), root)

names = sorted(set(files(old)) | set(files(new)))
total_files = changed_files = total_lines = 0
for name in names:
    a, b = pages(os.path.join(old, name)), pages(os.path.join(new, name))
    total_files += 1
    if a is None or b is None:
        changed_files += 1
        print(f"{name[:-4]}: only in {'new' if a is None else 'old'}")
        continue
    changes = []
    for p in sorted(set(a) | set(b)):
        la, lb = a.get(p, []), b.get(p, [])
        if la == lb:
            continue
        for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, la, lb, autojunk=False).get_opcodes():
            if op != "equal":
                changes.append((p, la[i1:i2], lb[j1:j2]))
    if not changes:
        continue
    n = sum(max(len(x), len(y)) for _, x, y in changes)
    changed_files += 1
    total_lines += n
    pgs = sorted({p for p, _, _ in changes})
    shown = ",".join(map(str, pgs[:12])) + (",..." if len(pgs) > 12 else "")
    print(f"{name[:-4]}: {n} lines changed (pages {shown})")
    if summary:
        continue
    for p, x, y in changes:
        for i in range(max(len(x), len(y))):
            print(f"  p{p:<4} old: {x[i] if i < len(x) else '(none)'}")
            print(f"  {'':5} new: {y[i] if i < len(y) else '(none)'}")
print(f"== {changed_files} of {total_files} files changed, {total_lines} lines")
PY
}

case ${1:-} in
  build) build "$2" ;;
  dump) dump "$2" "$3" ;;
  diff) shift; diffdumps "$@" ;;
  run)
    tree=$2 old=${3:-$CORPUS/base-4589cfe}
    build "$tree"
    out=$CORPUS/run-$(git -C "$tree" describe --always --dirty)
    rm -rf "$out"
    dump "$tree" "$out"
    diffdumps "$old" "$out" | tee "$out.diff" | grep -E '^(\S.*lines changed|== |.*only in)' || true
    echo "changed lines side by side: $out.diff"
    ;;
  *) sed -n '2,16p' "$0"; exit 2 ;;
esac
