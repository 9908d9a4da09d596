#!/usr/bin/env bash
# The folder-run benchmark. Builds the release tools, generates (deterministically) a tree of
# sheets and two big sheets (N and N/10 elements), and runs tvxconv on fresh copies against the
# I/O floor (io_floor: read each sheet, write it beside, fsync, rename) and against dos2unix, which
# also reads and rewrites every file in place. Prints ratios side by side, measured in one run:
#   tree to-a and to-old against the floor, fsync as shipped
#   the same with fsync made a no-op (eatmydata) on both sides
#   tree to-a against dos2unix over the tree, both under eatmydata
#   the big sheet to-a against the floor on that file, its peak memory against the file's size
#   the big sheet's time against the one with a tenth of the elements (10 means linear)
#   a run in the window (window_run, offscreen) against tvxconv on a tree of many small sheets,
#   by CPU time (user plus system), both under eatmydata when it is there: the window's own work
#   per protocol line is what this row weighs, and fsync would only hide it. Left out when the
#   release build has no Qt window.
# Each time is the best of $REPEAT runs (3 by default), the contenders of one row taking turns so
# that a busy moment of the machine hits them alike.
# Environment: TVX_BENCH_SHEETS (1000), TVX_BENCH_SHEET_BYTES (40960), TVX_BENCH_ELEMENTS
# (1000000), TVX_BENCH_WINDOW_SHEETS (6000) and TVX_BENCH_WINDOW_SHEET_BYTES (4096) scale the work
# down or up; REPEAT as above.
# Usage: bench/run_bench.sh [WORK-FOLDER]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
root=$(tvx_root)
cd "$root"
tvx_install_deps
# The comparison tools are the benchmark's own; without them their rows are left out.
tvx_install_deps eatmydata dos2unix || echo "(eatmydata or dos2unix could not be installed)"

cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target tvxconv make_sheets io_floor run_measured >/dev/null
bin=$root/build/release
tvxconv=$bin/src/cli/tvxconv
floor=$bin/bench/io_floor
measured=$bin/bench/run_measured
sheets=${TVX_BENCH_SHEETS:-1000}
sheetBytes=${TVX_BENCH_SHEET_BYTES:-40960}
elements=${TVX_BENCH_ELEMENTS:-1000000}
windowSheets=${TVX_BENCH_WINDOW_SHEETS:-6000}
windowSheetBytes=${TVX_BENCH_WINDOW_SHEET_BYTES:-4096}
REPEAT=${REPEAT:-3}
eat=()
command -v eatmydata >/dev/null && eat=(eatmydata)
# The window's row needs the Qt window in the release build.
windowRun=
windowNote=
if grep -q '^TVX_BUILD_UI:BOOL=ON' "$bin/CMakeCache.txt"; then
  cmake --build --preset release -j 2 --target window_run >/dev/null
  windowRun=$bin/bench/window_run
else
  windowNote="the release build has no Qt window (TVX_BUILD_UI is off)"
fi

if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
  trap 'rm -rf "$work"/run-*' EXIT
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-bench-XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi

echo "Generating the sheets in $work ..."
rm -rf "$work/tree" "$work/big" "$work/small" "$work/window-tree"
"$bin/bench/make_sheets" tree "$work/tree" "$sheets" 20 "$sheetBytes"
mkdir -p "$work/big" "$work/small"
"$bin/bench/make_sheets" big "$work/big/big.TVX" "$elements"
"$bin/bench/make_sheets" big "$work/small/small.TVX" "$((elements / 10))"
bigBytes=$(stat -c %s "$work/big/big.TVX")
if [ -n "$windowRun" ]; then
  "$bin/bench/make_sheets" tree "$work/window-tree" "$windowSheets" 20 "$windowSheetBytes"
  # A run over an empty folder shows whether the window can be driven here at all.
  mkdir -p "$work/run-empty"
  if ! QT_QPA_PLATFORM=offscreen "$windowRun" "$work/run-empty" >/dev/null 2>&1; then
    windowRun=
    windowNote="window_run could not drive the window offscreen"
  fi
fi
echo "tree: $sheets sheets, $(du -sh "$work/tree" | cut -f1); big sheet: $elements elements," \
  "$((bigBytes / 1048576)) MiB; small sheet: $((elements / 10)) elements"
if [ -n "$windowRun" ]; then
  echo "window tree: $windowSheets sheets, $(du -sh "$work/window-tree" | cut -f1)"
fi

# Fresh copies in format A, for the runs to the old layout.
for case in tree big; do
  rm -rf "$work/a-$case"
  cp -a "$work/$case" "$work/a-$case"
  "${eat[@]}" "$tvxconv" to-a -q "$work/a-$case" >/dev/null
done

# once NAME SOURCE COMMAND...: runs COMMAND on a fresh copy of SOURCE (the copy's path is its last
# argument) and keeps the best time, the best processor time and the largest peak memory under NAME.
declare -A best bestCpu peak
once() {
  local name=$1 source=$2
  shift 2
  local copy="$work/run-copy" report seconds kib cpu status=0
  rm -rf "$copy"
  cp -a "$source" "$copy"
  sync
  report=$({ "$measured" "$@" "$copy" >/dev/null; } 2>&1 | tail -n 1) || status=$?
  # A run that failed early would look fast: say so next to the figures.
  [ "$status" -eq 0 ] || echo "warning: $name exited with status $status"
  read -r seconds kib cpu <<<"$report"
  if [ -z "${best[$name]:-}" ] || awk -v a="$seconds" -v b="${best[$name]}" 'BEGIN { exit !(a < b) }'; then
    best[$name]=$seconds
  fi
  if [ -z "${bestCpu[$name]:-}" ] || awk -v a="$cpu" -v b="${bestCpu[$name]}" 'BEGIN { exit !(a < b) }'; then
    bestCpu[$name]=$cpu
  fi
  if [ "$kib" -gt "${peak[$name]:-0}" ]; then peak[$name]=$kib; fi
}

for ((i = 0; i < REPEAT; i++)); do
  echo "round $((i + 1)) of $REPEAT ..."
  once floor-sync "$work/tree" "$floor"
  once toa-sync "$work/tree" "$tvxconv" to-a -q
  once toold-sync "$work/a-tree" "$tvxconv" to-old -q
  if [ ${#eat[@]} -gt 0 ]; then
    once floor-eat "$work/tree" eatmydata "$floor"
    once toa-eat "$work/tree" eatmydata "$tvxconv" to-a -q
    once toold-eat "$work/a-tree" eatmydata "$tvxconv" to-old -q
    if command -v dos2unix >/dev/null; then
      # dos2unix over every sheet of the tree, in place (the copy's path comes as $0).
      once dos2unix "$work/tree" eatmydata sh -c 'find "$0" -name "*.TVX" -exec dos2unix -q {} +'
    fi
  fi
  once big-floor "$work/big" "$floor"
  once big-toa "$work/big" "$tvxconv" to-a -q
  once big-toold "$work/a-big" "$tvxconv" to-old -q
  once small-toa "$work/small" "$tvxconv" to-a -q
  if [ -n "$windowRun" ]; then
    once window-cli "$work/window-tree" "${eat[@]}" "$tvxconv" to-a -q
    once window "$work/window-tree" "${eat[@]}" env QT_QPA_PLATFORM=offscreen "$windowRun"
  fi
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '%-52s %7sx   (%s s against %s s)\n' "$1" "$(ratio "$2" "$3")" "$2" "$3"; }

echo
echo "Ratios (best of $REPEAT; goal in brackets)"
row "tree to-a / floor, fsync as shipped [<= 1.2]" "${best[toa-sync]}" "${best[floor-sync]}"
row "tree to-old / floor, fsync as shipped" "${best[toold-sync]}" "${best[floor-sync]}"
if [ ${#eat[@]} -gt 0 ]; then
  row "tree to-a / floor, both under eatmydata [<= 1.5]" "${best[toa-eat]}" "${best[floor-eat]}"
  row "tree to-old / floor, both under eatmydata" "${best[toold-eat]}" "${best[floor-eat]}"
  if [ -n "${best[dos2unix]:-}" ]; then
    row "tree to-a / dos2unix, both under eatmydata [<= 0.5]" "${best[toa-eat]}" "${best[dos2unix]}"
  fi
fi
row "big sheet to-a / floor on it [<= 4]" "${best[big-toa]}" "${best[big-floor]}"
row "big sheet to-old / floor on it" "${best[big-toold]}" "${best[big-floor]}"
row "big sheet to-a / a tenth of its elements [10 is linear]" "${best[big-toa]}" "${best[small-toa]}"
bigMiB=$(awk -v b="$bigBytes" 'BEGIN { printf "%.1f", b / 1048576 }')
for run in big-toa big-toold; do
  kib=${peak[$run]}
  printf '%-52s %7sx   (%s MiB for a %s MiB file; goal: 3x + 30 MiB = %s MiB)\n' \
    "peak memory of $run / the file" "$(awk -v k="$kib" -v b="$bigBytes" 'BEGIN { printf "%.2f", k * 1024 / b }')" \
    "$((kib / 1024))" "$bigMiB" "$(awk -v b="$bigBytes" 'BEGIN { printf "%d", 3 * b / 1048576 + 30 }')"
done
if [ -n "$windowRun" ]; then
  row "window to-a / tvxconv, CPU time [<= 1.2]" "${bestCpu[window]}" "${bestCpu[window-cli]}"
else
  echo "(window to-a / tvxconv left out: $windowNote)"
fi
