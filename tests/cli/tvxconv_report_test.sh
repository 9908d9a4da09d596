#!/usr/bin/env bash
# tvxconv to-a --report: the HTML page of a dry run and of a real run over a copy of examples/,
# put in place whole, naming the adjusted sheets biggest first; then opened in Debian's chromium,
# headless, whose screenshot must not be blank and must show the first sheet's picture: the
# panels' background with changed elements (their fill) drawn inside.
# (Debian's own python3 with python3-pil reads the PNG.)
# Usage: tvxconv_report_test.sh TVXCONV EXAMPLES
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
tvx_install_deps chromium python3-pil libxml2-utils >/dev/null
tvxconv=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$examples" "$work/sheets"
mkdir "$work/out"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

status=0
"$tvxconv" to-a --dry-run --report="$work/out/dry.html" "$work/sheets" >"$work/protocol" \
  2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "the dry run exited $status"
diff -r "$examples" "$work/sheets" >/dev/null || fail "the dry run with a report changed files"
grep -q "^tvxconv: the report is in $work/out/dry.html$" "$work/err" ||
  fail "no word of where the report is: $(cat "$work/err")"
[ "$(ls -A "$work/out")" = "dry.html" ] || fail "left beside the report: $(ls -A "$work/out")"
page=$work/out/dry.html
grep -q "Что изменит преобразование" "$page" || fail "the dry run's page does not say so"
# Offline: nothing fetched, no script.
! grep -Eiq '<script|src="https?:|href="https?:|@import|url\(["'\'']?https?:' "$page" ||
  fail "the page reaches out or runs a script"
# Each adjusted sheet of the protocol has its line in the list of the run, in protocol order, and
# (so few of them) its details.
sed -n '/<table class="run">/,/<\/table>/p' "$page" | grep -o '<td class="t">[^<]*' |
  sed 's/.*">//' >"$work/listed"
grep -o 'class="n">[0-9]*\.</span>[^<]*' "$page" | sed 's/.*<\/span>//; s/ $//' >"$work/sections"
diff -u <(sort "$work/listed") <(sort "$work/sections") || fail "not every adjusted sheet is detailed"
grep ' - С преобразованием данных' "$work/protocol" | sed 's/ - С преобразованием.*//' \
  >"$work/adjusted"
diff -u "$work/adjusted" "$work/listed" || fail "the list is not the adjusted sheets"
# The contents list, biggest first: boiler.TVX (40 elements), station.TVX (5), valve.Tvx (1); the
# details in the same order.
sed -n '/<nav id="contents">/,/<\/nav>/p' "$page" | grep -o 'href="#s[0-9]*">[^<]*' |
  sed 's/.*">//' >"$work/contents"
printf '%s\n' "$work/sheets/boiler.TVX" "$work/sheets/station.TVX" "$work/sheets/проекты/valve.Tvx" |
  diff -u - "$work/contents" || fail "the contents are not biggest first"
diff -u "$work/contents" "$work/sections" || fail "the details are not biggest first"
# Every picture in it is well-formed XML.
/usr/bin/python3 - "$page" "$work/svg" <<'PY'
import re, sys
page = open(sys.argv[1], encoding="utf-8").read()
pictures = re.findall(r"<svg .*?</svg>", page, re.S)
assert len(pictures) == 3, len(pictures)
for i, svg in enumerate(pictures):
    open(f"{sys.argv[2]}{i}.svg", "w", encoding="utf-8").write(svg)
PY
xmllint --noout "$work"/svg*.svg || fail "a picture is not well-formed"

# --json-changes: the adjusted sheets' records carry their changes, in the order of the protocol.
"$tvxconv" to-a --dry-run --json-changes "$work/sheets" >"$work/json" 2>/dev/null || true
/usr/bin/python3 - "$work/json" <<'PY' || fail "--json-changes records"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
adjusted = [r for r in records if "adjustment" in r]
assert sorted(r["path"].rsplit("/", 1)[1] for r in adjusted) == ["boiler.TVX", "station.TVX", "valve.Tvx"], adjusted
station = next(r for r in adjusted if r["path"].endswith("/station.TVX"))["changes"]
assert "".join(sorted({c["pass"] for c in station})) == "ABCD", station
assembly = next(c for c in station if c["pass"] == "B")
assert assembly["removed"] == ["x", "y"] and assembly["fields"][0]["field"] == "text 7", assembly
assert all("changes" not in r for r in records if "adjustment" not in r)
PY

# The real run writes the same sections.
"$tvxconv" to-a -q --report="$work/out/run.html" "$work/sheets" >/dev/null 2>&1 || true
grep -q "Что изменило преобразование" "$work/out/run.html" || fail "no report of the real run"
# A report that cannot be made stops the run before it begins.
cp -a "$examples" "$work/again"
status=0
"$tvxconv" to-a --report="$work/missing/r.html" "$work/again" >/dev/null 2>"$work/err" ||
  status=$?
[ "$status" -eq 1 ] || fail "a report into a missing folder gave status $status"
diff -r "$examples" "$work/again" >/dev/null || fail "a run without its report changed files"

# Headless chromium: a page this tall shows all of it at once.
flags=(--headless --disable-gpu --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --user-data-dir="$work/profile"
  --window-size=1366,3000 --screenshot="$work/shot.png")
[ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
timeout 120 chromium "${flags[@]}" "file://$page" >/dev/null 2>&1 || fail "chromium failed"
[ -s "$work/shot.png" ] || fail "no screenshot"
/usr/bin/python3 - "$work/shot.png" <<'PY' || fail "the screenshot does not show the first sheet's picture"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
width, height = image.size
pixels = image.load()
colours = set(image.getdata())
assert len(colours) > 20, f"blank: {len(colours)} colours"
PANEL, CHANGED = (251, 251, 248), (255, 227, 179)
# The first picture is the topmost band of rows holding the panels' background: the summary and
# the contents list above it hold no picture.
rows = [y for y in range(height)
        if sum(1 for x in range(0, width, 4) if pixels[x, y] == PANEL) > 40]
assert rows, "no picture panel on the page"
band = set(rows)
top = bottom = rows[0]
while bottom + 1 in band:
    bottom += 1
changed = sum(1 for y in range(top, bottom + 1) for x in range(width) if pixels[x, y] == CHANGED)
assert changed > 200, f"no changed element drawn in rows {top}..{bottom}: {changed} pixels"
print(f"picture at rows {top}..{bottom}: {changed} pixels of changed elements")
PY
echo "ok"
