#!/usr/bin/env bash
# The folder-run benchmark: builds the release tools, generates (deterministically) a tree of
# 2,000 sheets of about 50 KB in 20 folders and one sheet of 1,000,000 elements, and times
# `tvxconv to-a` and `tvxconv to-old` on fresh copies against the I/O floor (io_floor: read, write
# a new file, fsync, rename). Prints the times, the ratios (target: the tree within 1.5x the
# floor) and the peak memory. Each time is the best of $REPEAT runs (3 by default).
# Usage: bench/run_bench.sh [WORK-FOLDER]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
root=$(tvx_root)
cd "$root"
tvx_install_deps

cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target tvxconv make_sheets io_floor run_measured >/dev/null
bin=$root/build/release
tvxconv=$bin/src/cli/tvxconv
measured=$bin/bench/run_measured

if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
  trap 'rm -rf "$work"/run-*' EXIT
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

echo "Generating the sheets in $work ..."
rm -rf "$work/tree" "$work/big" "$work/half"
"$bin/bench/make_sheets" tree "$work/tree" 2000 20 51200
mkdir -p "$work/big" "$work/half"
"$bin/bench/make_sheets" big "$work/big/big.TVX" 1000000
"$bin/bench/make_sheets" big "$work/half/half.TVX" 500000
echo "tree: $(du -sh "$work/tree" | cut -f1), big sheet: $(du -h "$work/big/big.TVX" | cut -f1)"

# measure SOURCE COMMAND...: runs COMMAND on a fresh copy of SOURCE (its last argument is the
# copy's path), $REPEAT times; sets REPLY_SECONDS and REPLY_CPU to the best times and REPLY_KIB
# to the largest peak memory. fsync times vary a lot on shared machines, hence the best of runs.
REPEAT=${REPEAT:-3}
measure() {
  local source=$1
  shift
  local copy="$work/run-copy" report seconds kib cpu i
  REPLY_SECONDS="" REPLY_KIB=0 REPLY_CPU=""
  for ((i = 0; i < REPEAT; i++)); do
    rm -rf "$copy"
    cp -a "$source" "$copy"
    sync
    report=$({ "$measured" "$@" "$copy" >/dev/null; } 2>&1 | tail -n 1) || true
    read -r seconds kib cpu <<<"$report"
    if [ -z "$REPLY_SECONDS" ] || awk -v a="$seconds" -v b="$REPLY_SECONDS" 'BEGIN { exit !(a < b) }'; then
      REPLY_SECONDS=$seconds
    fi
    if [ -z "$REPLY_CPU" ] || awk -v a="$cpu" -v b="$REPLY_CPU" 'BEGIN { exit !(a < b) }'; then
      REPLY_CPU=$cpu
    fi
    if [ "$kib" -gt "$REPLY_KIB" ]; then REPLY_KIB=$kib; fi
  done
}

# A fresh copy in format A, for the runs to the old layout.
prepare_a() {
  rm -rf "$work/run-a-$1"
  cp -a "$work/$1" "$work/run-a-$1"
  "$tvxconv" to-a "$work/run-a-$1" >/dev/null
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

report_case() {
  local name=$1 source=$2
  measure "$source" "$bin/bench/io_floor"
  local floor=$REPLY_SECONDS floorCpu=$REPLY_CPU
  measure "$source" "$tvxconv" to-a
  local toA=$REPLY_SECONDS toACpu=$REPLY_CPU toAKib=$REPLY_KIB
  measure "$work/run-a-$(basename "$source")" "$tvxconv" to-old
  local toOld=$REPLY_SECONDS toOldCpu=$REPLY_CPU toOldKib=$REPLY_KIB
  printf '%-10s floor  %7.3f s (cpu %6.3f s)\n' "$name" "$floor" "$floorCpu"
  printf '%-10s to-a   %7.3f s (cpu %6.3f s)  %sx the floor, peak %s MiB\n' "" \
    "$toA" "$toACpu" "$(ratio "$toA" "$floor")" "$((toAKib / 1024))"
  printf '%-10s to-old %7.3f s (cpu %6.3f s)  %sx the floor, peak %s MiB\n' "" \
    "$toOld" "$toOldCpu" "$(ratio "$toOld" "$floor")" "$((toOldKib / 1024))"
}

prepare_a tree
prepare_a big
prepare_a half
echo
report_case "tree" "$work/tree"
report_case "500k sheet" "$work/half"
report_case "1M sheet" "$work/big"
echo
echo "Target: the tree converts within 1.5x the floor; the 1M sheet takes about twice the 500k"
echo "sheet's time; peak memory a small multiple of the largest file ($(du -m "$work/big/big.TVX" | cut -f1) MiB)."
