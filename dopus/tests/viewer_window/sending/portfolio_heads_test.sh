#!/usr/bin/env bash
# The portfolio piece's head texts read back by Python's json: the viewer's
# test program (under wine) writes heads whose titles hold quotes,
# backslashes, control bytes and UTF-8; each must parse and give the title
# back byte for byte.
#
#   portfolio_heads_test.sh VIEWER_WINDOW_TESTS
set -euo pipefail
tests="$1"
work="$(mktemp -d "${TMPDIR:-/tmp}/portfolio-heads.XXXXXX")"
trap 'rm -rf "$work"' EXIT
command -v python3 >/dev/null || { echo "python3 is not here"; exit 77; }
TW_PORTFOLIO_OUT="$(winepath -w "$work")" wine "$tests" --gtest_filter='PortfolioPiece.HeadJson' >"$work/run.txt" 2>&1 ||
  { cat "$work/run.txt"; echo "FAIL: the test program failed"; exit 1; }
[[ -s "$work/heads.txt" ]] || { cat "$work/run.txt"; echo "FAIL: no heads were written"; exit 1; }
python3 - "$work/heads.txt" <<'PY'
import json, sys
bad = 0
lines = open(sys.argv[1], "rb").read().split(b"\n")
count = 0
for line in lines:
    if not line:
        continue
    count += 1
    expected, head = line.split(b"\t", 1)
    title = bytes.fromhex(expected.decode()).decode("utf-8")
    try:
        parsed = json.loads(head.decode("utf-8"))
    except ValueError as e:
        print("FAIL: %r does not parse: %s" % (head, e)); bad += 1; continue
    if parsed.get("title") != title or list(parsed)[0] != "title":
        print("FAIL: %r gave %r, not %r" % (head, parsed, title)); bad += 1
print("%d heads parsed" % count)
sys.exit(1 if bad or count == 0 else 0)
PY
