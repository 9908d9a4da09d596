#!/usr/bin/env bash
# tvxconv killed (SIGKILL: no handler, no clean-up) at random moments of real runs that keep
# backups, then run again to the end. After each kill: every sheet is the original or its
# conversion, every converted sheet has its backup, and every backup under its own name is the
# whole original; after the run again, every sheet is converted and the documented undo
# (cp -a DIR/S/. S/) gives back every original.
#  - copied backups: --backup-dir on another file system (a tmpfs), so each backup is a copy;
#  - linked backups: --backup beside the sheets, where a kill between the backup's link and the
#    rename leaves a sheet with its own backup as a second name, which the next run converts.
# The kills are bounded in number and their moments drawn from a fixed seed over the length of one
# whole run, measured first; nothing is asserted about time.
# Usage: tvxconv_kill_backup_test.sh TVXCONV EXAMPLES
set -euo pipefail
tvxconv=$1
examples=$2
kills=${TVX_KILLS:-12}
RANDOM=31
work=$(mktemp -d)
mounted=
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
  [ -z "${backups:-}" ] || rm -rf "$backups"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A folder for the backups on a file system other than the tree's: /dev/shm where it is one,
# else a tmpfs mounted here (as root); without either the test cannot run.
device() { stat -c %d "$1"; }
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(device /dev/shm)" != "$(device "$work")" ]; then
  backups=$(mktemp -d /dev/shm/tvx-kill-backup.XXXXXX)
elif [ "$(id -u)" -eq 0 ] && mkdir "$work/mnt" && mount -t tmpfs -o size=64m tmpfs "$work/mnt"; then
  mounted=$work/mnt
  backups=$work/mnt/b
  mkdir "$backups"
else
  echo "SKIP: no second file system for the backups"
  exit 77
fi

# 1024 copies of one small old-layout sheet in nested folders, and a few large ones (2.5 MB each),
# whose copies take long enough to be cut by a kill.
pristine=$work/pristine
mkdir -p "$pristine/S"
for i in $(seq -w 1 16); do
  cp "$examples/pump.tvx" "$pristine/S/s$i.tvx"
done
for k in 1 2 3 4 5 6; do
  cp -a "$pristine/S" "$work/copy"
  mv "$work/copy" "$pristine/S/c$k"
done
big_sheet() {
  local elements=40000
  head -n 1 "$examples/pump.tvx"
  sed -n '2s/^1 2 /1 '"$elements"' /p' "$examples/pump.tvx"
  sed -n '3p' "$examples/pump.tvx"
  awk -v n="$elements" 'BEGIN { for (i = 0; i < n; i++)
    printf "0 10 %d 0 0 0 0 0 -1 -1 -1 0 PumpPumpPumpPumpPumpPump,,,,,,,\r\n", 10 + i }'
}
big_sheet >"$pristine/S/big1.tvx"
for k in 2 3 4; do
  cp "$pristine/S/big1.tvx" "$pristine/S/c$k/big$k.tvx"
done
count=$(find "$pristine" -type f | wc -l)

# The sheets (hidden leftovers aside) with their sums, by their path below the folder named.
sums() { (cd "$1" && find . -type f ! -name '.*' -exec md5sum {} + | sort -k2); }

# What each sheet is, and becomes: the originals' sums, and those of one whole run's conversion.
declare -A original converted
while read -r sum path; do original[$path]=$sum; done < <(sums "$pristine/S")
tree=$work/tree
cp -a "$pristine" "$tree"
start=$(date +%s%N)
"$tvxconv" -q to-a --backup-dir="$backups" "$tree/S" >/dev/null
span=$((($(date +%s%N) - start) / 1000000))
[ "$span" -ge 50 ] || span=50
while read -r sum path; do converted[$path]=$sum; done < <(sums "$tree/S")
for path in "${!original[@]}"; do
  [ "${original[$path]}" != "${converted[$path]:-}" ] || fail "$path does not change when converted"
done
rm -rf "$tree" "${backups:?}"/*

# check_sheets TREE BACKUPDIR SUFFIX: each sheet the original or its conversion, each converted
# one with its whole backup at BACKUPDIR (its path below TREE, + SUFFIX), each backup whole.
check_sheets() {
  local tree=$1 bdir=$2 suffix=$3 sum path sheet
  while read -r sum path; do
    [ -n "${original[$path]:-}" ] || continue  # a backup beside its sheet, checked below
    [ "$sum" = "${original[$path]}" ] || [ "$sum" = "${converted[$path]}" ] ||
      fail "neither original nor conversion: $path"
    if [ "$sum" = "${converted[$path]}" ] && [ ! -f "$bdir/$path$suffix" ]; then
      fail "converted without its backup: $path"
    fi
  done < <(sums "$tree")
  while read -r sum path; do
    sheet=${path%.~[0-9]*~}
    [ "$sheet" != "$path" ] || sheet=${path%"$suffix"}
    [ "$sheet" != "$path" ] || [ -z "$suffix" ] || continue  # a sheet, not a backup
    [ -n "${original[$sheet]:-}" ] || fail "a backup of no sheet: $path"
    [ "$sum" = "${original[$sheet]}" ] ||
      fail "a backup under its own name is not the whole original: $path"
  done < <(sums "$bdir")
}

# run_to_end TREE ARGS...: the run again, to its end: every sheet converted, none refused.
run_to_end() {
  local tree=$1 sum path
  shift
  "$tvxconv" -q to-a "$@" "$tree" >"$work/out" 2>"$work/err" ||
    fail "the run again failed: $(cat "$work/err")"
  if grep -v '^[0-9]*\. ' "$work/out" | grep -q .; then
    fail "the run again left sheets alone: $(grep -v '^[0-9]*\. ' "$work/out" | head -3)"
  fi
  while read -r sum path; do
    [ -z "${original[$path]:-}" ] || [ "$sum" = "${converted[$path]}" ] ||
      fail "not converted after the run again: $path"
  done < <(sums "$tree")
}

killed_run() {
  local delay=$((RANDOM % span)) pid
  "$tvxconv" -q to-a "$@" >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '0.%03d' "$delay")"
  sleep "$((delay / 1000))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

midway=0
for round in $(seq 1 "$kills"); do
  # Copied backups.
  cp -a "$pristine" "$tree"
  killed_run --backup-dir="$backups" "$tree/S"
  check_sheets "$tree/S" "$backups/S" ""
  done_before=$(sums "$tree/S" | while read -r sum path; do
    [ "$sum" != "${converted[$path]}" ] || echo "$path"
  done | wc -l)
  [ "$done_before" -eq 0 ] || [ "$done_before" -eq "$count" ] || midway=$((midway + 1))
  run_to_end "$tree/S" --backup-dir="$backups"
  check_sheets "$tree/S" "$backups/S" ""
  # The undo the manual gives; numbered backups (a kill after the backup was named, before its
  # rename) are further whole copies, and stay beside.
  cp -a "$backups/S/." "$tree/S/"
  while read -r sum path; do
    [ -z "${original[$path]:-}" ] || [ "$sum" = "${original[$path]}" ] ||
      fail "round $round: the undo did not restore $path"
  done < <(sums "$tree/S")
  [ "$(sums "$tree/S" | grep -cv '\.~[0-9]*~$')" -eq "$count" ] || fail "round $round: sheets lost"
  rm -rf "$tree" "${backups:?}"/*

  # Linked backups beside the sheets.
  cp -a "$pristine" "$tree"
  killed_run --backup "$tree/S"
  check_sheets "$tree/S" "$tree/S" "~"
  run_to_end "$tree/S" --backup
  check_sheets "$tree/S" "$tree/S" "~"
  rm -rf "$tree"
done
echo "tvxconv killed $kills times with copied and with linked backups ($midway copied runs killed" \
  "midway): every backup whole: ok"
