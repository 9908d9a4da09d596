#!/usr/bin/env bash
# The folder-run benchmark: builds the release tools, generates (deterministically) a tree of
# 2,000 sheets of about 50 KB in 20 folders and one sheet of 1,000,000 elements, and times
# `tvxconv to-a` and `tvxconv to-old` on fresh copies against the I/O floor (io_floor: read, write
# a new file, fsync, rename). Prints the times, the ratios (target: the tree within 1.5x the
# floor) and the peak memory. Usage: bench/run_bench.sh [WORK-FOLDER]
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
"$bin/bench/make_sheets" tree "$work/tree" 2000 20 50000
mkdir -p "$work/big" "$work/half"
"$bin/bench/make_sheets" big "$work/big/big.TVX" 1000000
"$bin/bench/make_sheets" big "$work/half/half.TVX" 500000
echo "tree: $(du -sh "$work/tree" | cut -f1), big sheet: $(du -h "$work/big/big.TVX" | cut -f1)"

# measure NAME SOURCE COMMAND...: runs COMMAND on a fresh copy of SOURCE (its last argument is
# the copy's path); sets REPLY_SECONDS and REPLY_KIB.
measure() {
  local source=$1
  shift
  local copy="$work/run-copy"
  rm -rf "$copy"
  cp -a "$source" "$copy"
  sync
  local report
  report=$({ "$measured" "$@" "$copy" >/dev/null; } 2>&1 | tail -n 1) || true
  REPLY_SECONDS=${report% *}
  REPLY_KIB=${report#* }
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
  local floor=$REPLY_SECONDS
  measure "$source" "$tvxconv" to-a
  local toA=$REPLY_SECONDS toAKib=$REPLY_KIB
  measure "$work/run-a-$(basename "$source")" "$tvxconv" to-old
  local toOld=$REPLY_SECONDS toOldKib=$REPLY_KIB
  printf '%-10s floor %7.3f s | to-a %7.3f s (%sx, peak %s MiB) | to-old %7.3f s (%sx, peak %s MiB)\n' \
    "$name" "$floor" "$toA" "$(ratio "$toA" "$floor")" "$((toAKib / 1024))" \
    "$toOld" "$(ratio "$toOld" "$floor")" "$((toOldKib / 1024))"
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
