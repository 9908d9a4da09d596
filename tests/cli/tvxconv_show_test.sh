#!/usr/bin/env bash
# tvxconv show: the SVG is well-formed (xmllint), draws each element of the sheet once, one diagram
# with --diagram, goes into --svg's file whole, and tells a file that is no sheet.
# Usage: tvxconv_show_test.sh TVXCONV EXAMPLES
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
tvx_install_deps libxml2-utils >/dev/null
tvxconv=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# elements SHEET: the number of elements in an old-layout sheet (its second line's second number).
elements() { sed -n 2p "$1" | cut -d' ' -f2; }

for sheet in "$examples/station.TVX" "$examples/pump.tvx" "$examples/modern.TVX"; do
  "$tvxconv" show "$sheet" >"$work/out.svg" || fail "show $sheet exited $?"
  xmllint --noout "$work/out.svg" || fail "$sheet: not well-formed"
  grep -q "<title>Схема данных листа .*не вид в редакторе" "$work/out.svg" ||
    fail "$sheet: the title does not say it is a schematic"
  drawn=$(grep -c '<g class="el' "$work/out.svg" || true)
  [ "$(grep -o 'data-at="[0-9]*:[0-9]*"' "$work/out.svg" | sort | uniq -d)" = "" ] ||
    fail "$sheet: an element drawn twice"
  case $sheet in
  *modern.TVX) ;;  # format A: its counts stand in its records
  *) [ "$drawn" -eq "$(elements "$sheet")" ] || fail "$sheet: $drawn elements drawn" ;;
  esac
done

# Diagram 2 of station.TVX alone: one panel, only its elements.
"$tvxconv" show --diagram 2 "$examples/station.TVX" >"$work/two.svg"
xmllint --noout "$work/two.svg"
[ "$(grep -c '<g class="diagram"' "$work/two.svg")" -eq 1 ] || fail "--diagram drew other panels"
! grep -q 'data-at="0:' "$work/two.svg" || fail "--diagram 2 drew diagram 1's elements"
grep -q 'data-at="1:' "$work/two.svg" || fail "--diagram 2 drew none of its elements"

# --svg: the file, whole, and nothing left beside it.
mkdir "$work/pictures"
"$tvxconv" show --svg="$work/pictures/station.svg" "$examples/station.TVX" >"$work/out" ||
  fail "show --svg exited $?"
[ ! -s "$work/out" ] || fail "show --svg also wrote to standard output"
xmllint --noout "$work/pictures/station.svg"
[ "$(ls -A "$work/pictures")" = "station.svg" ] || fail "left beside: $(ls -A "$work/pictures")"

# Errors: no sheet, a broken one, a diagram past the last, a folder that is not there.
status=0
"$tvxconv" show "$examples/notes.TVX" >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "a file that is no sheet gave status $status"
grep -q "not a sheet file" "$work/err" || fail "no word for a file that is no sheet"
status=0
"$tvxconv" show --diagram 9 "$examples/station.TVX" >/dev/null 2>"$work/err" || status=$?
[ "$status" -eq 2 ] || fail "a diagram past the last gave status $status"
status=0
"$tvxconv" show --svg="$work/missing/x.svg" "$examples/station.TVX" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "an SVG into a missing folder gave status $status"
grep -q "$work/missing" "$work/err" || fail "the error does not name the path: $(cat "$work/err")"
status=0
"$tvxconv" show --svg=x.svg to-a "$examples" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "show with two operands gave status $status"
echo "ok"
