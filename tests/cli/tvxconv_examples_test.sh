#!/usr/bin/env bash
# tvxconv over a copy of examples/: both directions, a dry run, the summary, a usage error, a
# start folder that is not there or is a file, and output to a full device.
# Usage: tvxconv_examples_test.sh TVXCONV EXAMPLES
set -euo pipefail
tvxconv=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$examples" "$work/sheets"
cp -a "$examples" "$work/pristine"
s=$work/sheets

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# run EXPECTED-STATUS ARGS...: runs tvxconv, keeping stdout in $work/out and stderr in $work/err.
run() {
  local expected=$1 status=0
  shift
  "$tvxconv" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq "$expected" ] || fail "tvxconv $* exited $status, not $expected"
}

# Compares the lines sorted, the numbers as they come.
expect_lines() {
  sort "$work/out" >"$work/got"
  printf '%s\n' "$@" | sort >"$work/want"
  diff -u "$work/want" "$work/got" || fail "protocol differs"
  ! grep -q $'\r' "$work/out" || fail "CR in the protocol"
}

run 3 to-a --dry-run "$s"
diff -r "$examples" "$s" >/dev/null || fail "the dry run changed files"
dry=$(cat "$work/out")
grep -Eq '^  would convert +4$' "$work/err" || fail "no dry-run summary: $(cat "$work/err")"
[ "$(tail -n 1 "$work/err")" = "tvxconv: dry run: nothing was written" ] ||
  fail "the dry run does not say that it wrote nothing"

run 3 to-a "$s"
[ "$(cat "$work/out")" = "$dry" ] || fail "the dry run printed other lines than the run"
# The summary, and nothing else: no progress line off a terminal.
grep -Eq '^  converted +4$' "$work/err" || fail "no summary: $(cat "$work/err")"
grep -Eq '^  not sheet files +1$' "$work/err" || fail "no not-sheet count: $(cat "$work/err")"
! grep -q $'\r' "$work/err" || fail "a progress line on a file"
# Each folder's entries in the order of their names' bytes, on every file system.
printf '%s\n' "$s/boiler.TVX - С преобразованием данных. Kod=ABCD" "1. $s/boiler.TVX" \
  "$s/broken.TVX - нарушена структура" "$s/notes.TVX - файл не и.с. TALVIR" \
  "2. $s/pump.tvx" "$s/station.TVX - С преобразованием данных. Kod=ABCD" "3. $s/station.TVX" \
  "$s/проекты/valve.Tvx - С преобразованием данных. Kod=C" "4. $s/проекты/valve.Tvx" >"$work/want"
diff -u "$work/want" "$work/out" || fail "protocol differs from the walk in name order"
cmp -s "$s/modern.TVX" "$work/pristine/modern.TVX" || fail "a format A file was rewritten"
diff -r "$s/проекты/old.versions" "$work/pristine/проекты/old.versions" >/dev/null ||
  fail "a dotted folder was entered"
cmp -s "$s/проекты/valve.TVX.bak" "$work/pristine/проекты/valve.TVX.bak" || fail ".bak converted"

run 3 to-old --quiet "$s"
[ ! -s "$work/err" ] || fail "stderr not empty under --quiet: $(cat "$work/err")"
sed -i 's/^[0-9]*\. /N. /' "$work/out"
expect_lines "$s/notes.TVX - файл не и.с. TALVIR" \
  "N. $s/station.TVX" "N. $s/modern.TVX" "N. $s/pump.tvx" "N. $s/проекты/valve.Tvx" \
  "N. $s/boiler.TVX"
# pump.tvx needed no adjustment: converted there and back, it is the same file again.
cmp -s "$s/pump.tvx" "$work/pristine/pump.tvx" || fail "pump.tvx changed over a round trip"

run 2 to-a
grep -q '^tvxconv: ' "$work/err" || fail "no usage message"
[ ! -s "$work/out" ] || fail "stdout after a usage error"

run 1 to-a "$work/missing"
grep -q "^tvxconv: $work/missing: no such folder (" "$work/err" ||
  fail "no plain error for a missing folder: $(cat "$work/err")"
run 1 to-a "$s/pump.tvx/"
[ "$(cat "$work/err")" = "tvxconv: $s/pump.tvx/: not a folder" ] ||
  fail "no plain error for a file named as a folder: $(cat "$work/err")"
# What goes to standard output only counts once written: a full device is an error.
for args in "--help" "--version" "line-height Arial,204,10,0,0"; do
  status=0
  # shellcheck disable=SC2086
  "$tvxconv" $args >/dev/full 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 1 ] || fail "tvxconv $args to a full device exited $status, not 1"
  grep -q '^tvxconv: standard output could not be written$' "$work/err" ||
    fail "tvxconv $args to a full device: $(cat "$work/err")"
done
# Started with its standard streams closed, tvxconv must not let a sheet it creates take one of
# their numbers and receive the protocol: the sheets come out as from a normal run.
cp -a "$examples" "$work/normal"
cp -a "$examples" "$work/closed"
"$tvxconv" to-a "$work/normal" >/dev/null 2>&1 </dev/null || true
status=0
"$tvxconv" to-a "$work/closed" <&- >&- 2>&- || status=$?
[ "$status" -eq 3 ] || fail "with closed streams tvxconv exited $status, not 3"
diff -r "$work/normal" "$work/closed" >/dev/null || fail "closed streams changed what was written"

# --json: every line one JSON object, the paths and outcomes as the protocol has them, the
# summary last; a name that is not UTF-8 comes as its bytes in hexadecimal.
cp -a "$examples" "$work/json"
printf 'x' >"$work/json/"$'\xcf\xf0\xee\xe5\xea\xf2'".TVX"
run 3 to-a --json -q "$work/json"
python3 - "$work/out" "$work/json" <<'PY' || fail "--json output: $(cat "$work/out")"
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
root = sys.argv[2]
files = {r.get("path", r.get("path_hex")): r for r in records if r["type"] == "file"}
assert files[root + "/station.TVX"]["outcome"] == "converted", files
assert files[root + "/station.TVX"]["adjustment"] == "ABCD", files
assert "adjustment" not in files[root + "/pump.tvx"], files
assert sorted(r["number"] for r in records if r.get("outcome") == "converted") == [1, 2, 3, 4]
assert files[root + "/broken.TVX"]["outcome"] == "broken", files
assert files[root + "/notes.TVX"]["outcome"] == "not-sheet", files
hexed = (root + "/").encode().hex() + "cff0eee5eaf2" + ".TVX".encode().hex()
assert files[hexed]["outcome"] == "not-sheet", files
summary = records[-1]
assert summary["type"] == "summary" and summary["status"] == 3, summary
assert (summary["converted"], summary["adjusted"], summary["broken"]) == (4, 3, 1), summary
assert summary["not_sheet"] == 2 and not summary["dry_run"], summary
assert [r["type"] for r in records].count("summary") == 1
PY

echo "tvxconv over the examples: ok"
