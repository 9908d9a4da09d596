#!/usr/bin/env bash
# tvxconv stopped in the middle of a real tree: by SIGINT, by SIGTERM with SIGHUP ignored from the
# start (as under nohup), and by a reader that closes the pipe after one line. Each time every
# sheet must be either the original or its conversion, the converted ones exactly those the
# protocol numbered, and no new file may be left behind.
# Usage: tvxconv_stop_test.sh TVXCONV EXAMPLES
set -euo pipefail
tvxconv=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# 4096 copies of one old-layout sheet, made by doubling a folder eight times. Their protocol (some
# 150 KB) is more than a pipe holds, so a run writing into a pipe that is not read cannot finish
# before the test has sent its signal: no timing is involved.
pristine=$work/pristine
mkdir -p "$pristine/t"
for i in $(seq -w 1 16); do
  cp "$examples/pump.tvx" "$pristine/t/s$i.tvx"
done
for k in 1 2 3 4 5 6 7 8; do
  cp -a "$pristine/t" "$work/copy"
  mv "$work/copy" "$pristine/t/c$k"
done

# The sheet before and after conversion.
mkdir "$work/one"
cp "$examples/pump.tvx" "$work/one/"
"$tvxconv" -q to-a "$work/one" >/dev/null
old=$(md5sum <"$examples/pump.tvx" | cut -d' ' -f1)
new=$(md5sum <"$work/one/pump.tvx" | cut -d' ' -f1)
[ "$old" != "$new" ] || fail "the sample sheet does not change when converted"

# check_tree TREE PROTOCOL: every file the original or converted, the converted ones those
# PROTOCOL numbers, no new file left.
check_tree() {
  local tree=$1 protocol=$2 left
  left=$(find "$tree" -name '.*.new*')
  [ -z "$left" ] || fail "new files left behind: $left"
  find "$tree" -type f -exec md5sum {} + >"$work/sums"
  awk -v o="$old" -v n="$new" '$1 != o && $1 != n { print $2 }' "$work/sums" >"$work/odd"
  [ ! -s "$work/odd" ] || fail "neither the original nor the conversion: $(head -3 "$work/odd")"
  awk -v n="$new" '$1 == n { print $2 }' "$work/sums" | sort >"$work/converted"
  sed -n 's/^[0-9]*\. //p' "$protocol" | sort >"$work/numbered"
  diff -u "$work/numbered" "$work/converted" >&2 || fail "converted files differ from the protocol"
  [ -s "$work/converted" ] || fail "nothing was converted before the stop"
  [ "$(wc -l <"$work/converted")" -lt 4096 ] || fail "the run was not stopped"
}

# converted_count: the number of files the stop message on $work/err says were converted.
converted_count() {
  if grep -q 'no file was converted' "$work/err"; then
    echo 0
  else
    sed -n 's/.*stopped after the file in hand; \([0-9][0-9]*\) files\{0,1\} w.*/\1/p' "$work/err"
  fi
}

# stop_by "SIGNAL..." STATUS STOPPER [WRAPPER...]: runs tvxconv to-a on a fresh tree with stdout
# into a FIFO, reads the first protocol line, sends the signals in order, reads the rest and checks
# the exit status, the stop message naming STOPPER and the tree.
stop_by() {
  local signals=$1 expected=$2 stopper=$3 tree fifo=$work/fifo pid first status=0 signal
  shift 3
  tree=$work/tree-$stopper
  cp -a "$pristine" "$tree"
  rm -f "$fifo"
  mkfifo "$fifo"
  "$@" "$tvxconv" to-a "$tree" >"$fifo" 2>"$work/err" &
  pid=$!
  {
    IFS= read -r first
    printf '%s\n' "$first"
    for signal in $signals; do
      kill -s "$signal" "$pid"
    done
    cat
  } <"$fifo" >"$work/out"
  wait "$pid" || status=$?
  [ "$status" -eq "$expected" ] || fail "$signals: exit status $status, not $expected"
  check_tree "$tree" "$work/out"
  grep -q "^tvxconv: $stopper: stopped after the file in hand" "$work/err" ||
    fail "$signals: no stop message naming $stopper: $(cat "$work/err")"
  [ "$(converted_count)" -eq "$(wc -l <"$work/converted")" ] ||
    fail "$signals: the stop message miscounts: $(cat "$work/err")"
}

# A script's background job starts with SIGINT ignored, and tvxconv leaves an ignored signal
# ignored: `env --default-signal` undoes that here.
stop_by INT 130 SIGINT env --default-signal=INT
# With SIGHUP ignored from the start (as under nohup), a SIGHUP does nothing and SIGTERM stops.
stop_by "HUP TERM" 143 SIGTERM bash -c 'trap "" HUP; exec "$@"' -

# `tvxconv to-a DIR | head -1`: the reader goes, the run stops after the file in hand with 141.
# The protocol after the first line is lost; the stop message still counts the converted files.
tree=$work/tree-pipe
cp -a "$pristine" "$tree"
set +o pipefail
"$tvxconv" to-a "$tree" 2>"$work/err" | head -1 >"$work/out"
status=${PIPESTATUS[0]}
set -o pipefail
[ "$status" -eq 141 ] || fail "closed pipe: exit status $status, not 141"
grep -q '^tvxconv: standard output was closed: stopped after the file in hand' "$work/err" ||
  fail "closed pipe: no stop message: $(cat "$work/err")"
if find "$tree" -name '.*.new*' | grep -q .; then
  fail "closed pipe: new files left behind"
fi
find "$tree" -type f -exec md5sum {} + >"$work/sums"
if awk -v o="$old" -v n="$new" '$1 != o && $1 != n' "$work/sums" | grep -q .; then
  fail "closed pipe: a file is neither the original nor the conversion"
fi
[ "$(grep -c "^$new " "$work/sums")" -eq "$(converted_count)" ] ||
  fail "closed pipe: the stop message miscounts: $(cat "$work/err")"
[ "$(grep -c "^$new " "$work/sums")" -lt 4096 ] || fail "closed pipe: the run was not stopped"
echo "tvxconv stopped by signals and by a closed pipe: ok"
