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
#   per protocol line is what this row weighs, and fsync would only hide it. Both are also run over
#   an empty folder, for what the window pays to start (Qt, its libraries and fonts) whatever the
#   tree. Left out when the release build has no Qt window.
#   tree to-a against the floor on a slow mount: latency_fs, a FUSE file system that answers every
#   call after a delay (a shared folder on a file server), 1 ms a call by default, over a tree of
#   200 sheets. Left out where FUSE cannot be mounted.
#   tree to-a on a real file server mount: sshfs (its default caching) against an sshd of the
#   benchmark's own on a free port of 127.0.0.1, logged in with a key made for the run, through
#   delay_relay, which holds back each direction by 0.5 ms (a 1 ms round trip), over 300 sheets;
#   against the serial floor (io_floor) and the parallel one (io_floor --parallel=32) on the same
#   mount. The requests the server answered per sheet are counted from its sftp log (DEBUG3),
#   for tvxconv and the serial floor. Left out where openssh-server or sshfs cannot be installed
#   or the mount fails. Everything it starts is ended and unmounted at the end, also on failure.
#   system calls per sheet (strace -f -c) of tree to-a on 100 sheets in 20 folders, less those of
#   a run on the same folders without sheets: start-up and listing taken out. Counted twice: the
#   calls on files, folders and the protocol (what a file server charges for), and all calls,
#   threads' waits and memory included. Left out without strace.
# Every contender runs once per round, $REPEAT rounds (5 by default), taking turns so that a busy
# moment of the machine hits them alike. A ratio is the median of the rounds' ratios, each taken
# between runs made moments apart: on a shared machine whose disk speeds up and slows down from
# minute to minute, the best time of each alone can come from different moments.
# Environment: TVX_BENCH_SHEETS (1000), TVX_BENCH_SHEET_BYTES (40960), TVX_BENCH_ELEMENTS
# (1000000), TVX_BENCH_WINDOW_SHEETS (6000), TVX_BENCH_WINDOW_SHEET_BYTES (4096) and
# TVX_BENCH_LATENCY_SHEETS (200) and TVX_BENCH_SSHFS_SHEETS (300) scale the work down or up;
# TVX_BENCH_LATENCY_MICROS (1000) is the slow mount's delay per call, TVX_BENCH_SSHFS_MICROS (500)
# the relay's delay each way; TVX_BENCH_TVXCONV and TVX_BENCH_WINDOW_RUN measure another tvxconv
# and window_run (an older build, for a before and after); REPEAT as above.
# Usage: bench/run_bench.sh [WORK-FOLDER]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
root=$(tvx_root)
cd "$root"
tvx_install_deps
# The comparison tools are the benchmark's own; without them their rows are left out.
tvx_install_deps eatmydata dos2unix libfuse3-dev fuse3 strace ||
  echo "(eatmydata, dos2unix, libfuse3 or strace could not be installed)"
tvx_install_deps openssh-server sshfs || echo "(openssh-server or sshfs could not be installed)"

cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target tvxconv make_sheets io_floor run_measured delay_relay \
  >/dev/null
bin=$root/build/release
tvxconv=${TVX_BENCH_TVXCONV:-$bin/src/cli/tvxconv}
relay=$bin/bench/delay_relay
floor=$bin/bench/io_floor
measured=$bin/bench/run_measured
sheets=${TVX_BENCH_SHEETS:-1000}
sheetBytes=${TVX_BENCH_SHEET_BYTES:-40960}
elements=${TVX_BENCH_ELEMENTS:-1000000}
windowSheets=${TVX_BENCH_WINDOW_SHEETS:-6000}
windowSheetBytes=${TVX_BENCH_WINDOW_SHEET_BYTES:-4096}
latencySheets=${TVX_BENCH_LATENCY_SHEETS:-200}
latencyMicros=${TVX_BENCH_LATENCY_MICROS:-1000}
sshSheets=${TVX_BENCH_SSHFS_SHEETS:-300}
sshMicros=${TVX_BENCH_SSHFS_MICROS:-500}
REPEAT=${REPEAT:-5}
eat=()
command -v eatmydata >/dev/null && eat=(eatmydata)
# The window's row needs the Qt window in the release build.
windowRun=
windowNote=
if grep -q '^TVX_BUILD_UI:BOOL=ON' "$bin/CMakeCache.txt"; then
  cmake --build --preset release -j 2 --target window_run >/dev/null
  windowRun=${TVX_BENCH_WINDOW_RUN:-$bin/bench/window_run}
else
  windowNote="the release build has no Qt window (TVX_BUILD_UI is off)"
fi

# The slow mount's row needs latency_fs, built where libfuse3 is installed.
latencyFs=
latencyNote=
if cmake --build --preset release -j 2 --target latency_fs >/dev/null 2>&1; then
  latencyFs=$bin/bench/latency_fs
else
  latencyNote="latency_fs is not built (no libfuse3)"
fi

mounted=
unmount() {
  if [ -n "$mounted" ]; then
    fusermount3 -u "$mounted" 2>/dev/null || umount "$mounted" 2>/dev/null || true
    mounted=
  fi
}

# The sshfs row's server, relay and mount, each ended by end_share (the relay and sshd by their
# own process ids).
share=
shareMounted=
sshdPid=
relayPid=
sshNote=
end_share() {
  if [ -n "$shareMounted" ]; then
    fusermount3 -u "$shareMounted" 2>/dev/null || umount -l "$shareMounted" 2>/dev/null || true
    shareMounted=
  fi
  if [ -n "$relayPid" ]; then
    kill "$relayPid" 2>/dev/null || true
    wait "$relayPid" 2>/dev/null || true
    relayPid=
  fi
  if [ -n "$sshdPid" ]; then
    kill "$sshdPid" 2>/dev/null || true
    wait "$sshdPid" 2>/dev/null || true
    sshdPid=
  fi
}
# begin_share: an sshd on a free port of 127.0.0.1 with a key made for this run, the relay in front
# of it and sshfs mounted through the relay at $share/mount, showing $share/back. Fails (and says
# why in sshNote) when any of them cannot start.
begin_share() {
  share=$work/share
  rm -rf "$share"
  mkdir -p "$share/back" "$share/mount"
  if ! ssh-keygen -q -t ed25519 -N '' -f "$share/host-key" ||
    ! ssh-keygen -q -t ed25519 -N '' -f "$share/user-key"; then
    sshNote="ssh-keygen failed"
    return 1
  fi
  cp "$share/user-key.pub" "$share/authorized-keys"
  local port
  port=$("$relay" free-port)
  printf '%s\n' "ListenAddress 127.0.0.1" "Port $port" "HostKey $share/host-key" \
    "PidFile $share/sshd.pid" "AuthorizedKeysFile $share/authorized-keys" \
    "AuthenticationMethods publickey" "PasswordAuthentication no" \
    "KbdInteractiveAuthentication no" "UsePAM no" "StrictModes no" \
    "PermitRootLogin prohibit-password" "LogLevel INFO" \
    "Subsystem sftp /usr/lib/openssh/sftp-server -e -l DEBUG3 2>>$share/sftp.log" >"$share/sshd-config"
  # sshd's privilege separation folder, which its package leaves to the service to make.
  mkdir -p /run/sshd 2>/dev/null || true
  /usr/sbin/sshd -D -e -f "$share/sshd-config" -E "$share/sshd.log" &
  sshdPid=$!
  "$relay" "$share/relay-port" "$port" "$sshMicros" "$share/relay-count" &
  relayPid=$!
  local i
  for ((i = 0; i < 50; i++)); do
    [ -s "$share/relay-port" ] && ss -ltn "sport = :$port" | grep -q LISTEN && break
    sleep 0.1
  done
  if ! sshfs -p "$(cat "$share/relay-port")" \
    -o IdentityFile="$share/user-key",IdentitiesOnly=yes,BatchMode=yes \
    -o StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,LogLevel=ERROR \
    "$(id -un)@127.0.0.1:$share/back" "$share/mount"; then
    sshNote="sshfs could not mount the share"
    end_share
    return 1
  fi
  shareMounted=$share/mount
}
# requests_of COMMAND...: runs COMMAND on a fresh copy of the sshfs tree on the share and prints
# the requests the server answered meanwhile, in all and then by kind ("900 open 300 ..."), from
# the log of its sftp server.
requests_of() {
  local copy=calls-$RANDOM-$RANDOM before
  cp -a "$work/ssh-tree" "$share/back/$copy"
  sync
  before=$(wc -l <"$share/sftp.log")
  "$@" "$share/mount/$copy" >/dev/null
  sleep 1 # the server's last lines reach its log
  tail -n +"$((before + 1))" "$share/sftp.log" |
    sed -nE 's/^debug[0-9]: request [0-9]+: ([a-zA-Z_@.]+).*/\1/p' | grep -vx sent |
    sort | uniq -c | sort -rn |
    awk '{ all += $1; kinds = kinds " " $2 " " $1 } END { print all + 0 kinds }'
  rm -rf "${share:?}/back/$copy"
}

if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
  trap 'end_share; unmount; rm -rf "$work"/run-* "$work"/slow-* "$work"/share' EXIT
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tvx-bench-XXXXXX")
  trap 'end_share; unmount; rm -rf "$work"' EXIT
fi
# Stopped by a signal, it still ends and unmounts what it started (the EXIT trap).
trap 'exit 130' INT TERM HUP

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
if [ -n "$latencyFs" ]; then
  rm -rf "$work/slow-tree" "$work/slow-back" "$work/slow-mount"
  "$bin/bench/make_sheets" tree "$work/slow-tree" "$latencySheets" 10 "$sheetBytes"
  mkdir -p "$work/slow-back" "$work/slow-mount"
  if "$latencyFs" "$work/slow-back" "$work/slow-mount" --delay="$latencyMicros" 2>/dev/null; then
    mounted=$work/slow-mount
  else
    latencyFs=
    latencyNote="FUSE could not be mounted here"
  fi
fi
if command -v sshfs >/dev/null && [ -x /usr/sbin/sshd ]; then
  rm -rf "$work/ssh-tree"
  "$bin/bench/make_sheets" tree "$work/ssh-tree" "$sshSheets" 10 "$sheetBytes"
  begin_share || true
else
  sshNote="openssh-server or sshfs is not installed"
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
# argument) and keeps its time and processor time, round by round, and the largest peak memory
# under NAME.
declare -A times cpuTimes peak
once() {
  once_in "$work/run-copy" "$work/run-copy" "$@"
}
# once_in COPY SEEN NAME SOURCE COMMAND...: once, with the copy made at COPY and COMMAND given SEEN,
# where a mount shows that copy (the slow mount's copy is made beneath it, at the disk's speed).
once_in() {
  local copy=$1 seen=$2 name=$3 source=$4
  shift 4
  local report seconds kib cpu status=0
  rm -rf "$copy"
  cp -a "$source" "$copy"
  sync
  report=$({ "$measured" "$@" "$seen" >/dev/null; } 2>&1 | tail -n 1) || status=$?
  # A run that failed early would look fast: say so next to the figures.
  [ "$status" -eq 0 ] || echo "warning: $name exited with status $status"
  read -r seconds kib cpu <<<"$report"
  times[$name]="${times[$name]:-} $seconds"
  cpuTimes[$name]="${cpuTimes[$name]:-} $cpu"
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
    # The same over an empty folder: what either pays before its first sheet, whatever the tree.
    once window-cli-empty "$work/run-empty" "${eat[@]}" "$tvxconv" to-a -q
    once window-empty "$work/run-empty" "${eat[@]}" env QT_QPA_PLATFORM=offscreen "$windowRun"
  fi
  if [ -n "$latencyFs" ]; then
    once_in "$work/slow-back/run-copy" "$work/slow-mount/run-copy" slow-floor "$work/slow-tree" "$floor"
    once_in "$work/slow-back/run-copy" "$work/slow-mount/run-copy" slow-toa "$work/slow-tree" \
      "$tvxconv" to-a -q
  fi
  if [ -n "$shareMounted" ]; then
    # A fresh name each time: the mount's caches know nothing of it.
    for run in ssh-floor ssh-floor32 ssh-toa; do
      copy=run-$run-$i
      case $run in
      ssh-floor) command=("$floor") ;;
      ssh-floor32) command=("$floor" --parallel=32) ;;
      ssh-toa) command=("$tvxconv" to-a -q) ;;
      esac
      once_in "$share/back/$copy" "$share/mount/$copy" "$run" "$work/ssh-tree" "${command[@]}"
      rm -rf "${share:?}/back/$copy"
    done
  fi
done
unmount
sshRequests=()
if [ -n "$shareMounted" ]; then
  sshRequests=("$(requests_of "$floor")" "$(requests_of "$tvxconv" to-a -q)")
fi
end_share

# median FIGURES...: the median of its arguments.
median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ a[NR] = $1 } END { printf "%.3f", NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'
}
# row TITLE A B: the median of the rounds' ratios A/B, with the median figures of each; A and B
# list one figure per round.
row() {
  local -a a b ratios=()
  read -r -a a <<<"$2"
  read -r -a b <<<"$3"
  for i in "${!a[@]}"; do
    ratios+=("$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { printf "%.4f", x / y }')")
  done
  printf '%-52s %7.2fx   (%s s against %s s)\n' "$1" "$(median "${ratios[@]}")" \
    "$(median "${a[@]}")" "$(median "${b[@]}")"
}

echo
echo "Ratios (median of $REPEAT rounds, with each side's median time; goal in brackets)"
row "tree to-a / floor, fsync as shipped [<= 1.2]" "${times[toa-sync]}" "${times[floor-sync]}"
row "tree to-old / floor, fsync as shipped" "${times[toold-sync]}" "${times[floor-sync]}"
if [ ${#eat[@]} -gt 0 ]; then
  row "tree to-a / floor, both under eatmydata [<= 1.5]" "${times[toa-eat]}" "${times[floor-eat]}"
  row "tree to-old / floor, both under eatmydata" "${times[toold-eat]}" "${times[floor-eat]}"
  if [ -n "${times[dos2unix]:-}" ]; then
    row "tree to-a / dos2unix, both under eatmydata [<= 0.5]" "${times[toa-eat]}" "${times[dos2unix]}"
  fi
fi
row "big sheet to-a / floor on it [<= 4]" "${times[big-toa]}" "${times[big-floor]}"
row "big sheet to-old / floor on it" "${times[big-toold]}" "${times[big-floor]}"
row "big sheet to-a / a tenth of its elements [10 is linear]" "${times[big-toa]}" "${times[small-toa]}"
bigMiB=$(awk -v b="$bigBytes" 'BEGIN { printf "%.1f", b / 1048576 }')
for run in big-toa big-toold; do
  kib=${peak[$run]}
  printf '%-52s %7sx   (%s MiB for a %s MiB file; goal: 3x + 30 MiB = %s MiB)\n' \
    "peak memory of $run / the file" "$(awk -v k="$kib" -v b="$bigBytes" 'BEGIN { printf "%.2f", k * 1024 / b }')" \
    "$((kib / 1024))" "$bigMiB" "$(awk -v b="$bigBytes" 'BEGIN { printf "%d", 3 * b / 1048576 + 30 }')"
done
if [ -n "$windowRun" ]; then
  row "window to-a / tvxconv, CPU time [<= 1.1]" "${cpuTimes[window]}" "${cpuTimes[window-cli]}"
  printf '%-52s %7s s   (tvxconv: %s s)\n' "window start-up, CPU time over an empty folder" \
    "$(median ${cpuTimes[window-empty]})" "$(median ${cpuTimes[window-cli-empty]})"
else
  echo "(window to-a / tvxconv left out: $windowNote)"
fi
if [ -n "$latencyFs" ]; then
  row "tree to-a / floor, slow mount, $((latencyMicros / 1000)) ms a call [<= 0.2]" \
    "${times[slow-toa]}" "${times[slow-floor]}"
else
  echo "(tree to-a / floor on a slow mount left out: $latencyNote)"
fi

if [ -n "$share" ] && [ -z "$sshNote" ]; then
  ms=$(awk -v m="$sshMicros" 'BEGIN { printf "%g", 2 * m / 1000 }')
  row "tree to-a / serial floor, sshfs, $ms ms round trip [<= 0.35]" \
    "${times[ssh-toa]}" "${times[ssh-floor]}"
  row "tree to-a / floor 32 at once, sshfs [<= 1.5]" "${times[ssh-toa]}" "${times[ssh-floor32]}"
  row "serial floor / floor 32 at once, sshfs" "${times[ssh-floor]}" "${times[ssh-floor32]}"
  for i in 0 1; do
    read -r -a counted <<<"${sshRequests[$i]}"
    printf '%-52s %7s    (%s)\n' \
      "server requests per sheet, sshfs, $([ "$i" -eq 0 ] && echo serial floor || echo tvxconv)" \
      "$(awk -v a="${counted[0]}" -v n="$sshSheets" 'BEGIN { printf "%.1f", a / n }')" \
      "${counted[*]:1}"
  done
else
  echo "(tree to-a on sshfs left out: $sshNote)"
fi

# calls_of OUTPUT-FILTER TREE: the calls a run to-a makes on a fresh copy of TREE, as strace counts
# them; with "files" only those on files, folders and the protocol.
calls_of() {
  local kind=$1 tree=$2
  rm -rf "$work/run-calls"
  cp -a "$tree" "$work/run-calls"
  strace -f -c -o "$work/calls.txt" "$tvxconv" to-a -q "$work/run-calls" >/dev/null
  if [ "$kind" = files ]; then
    grep -vE ' (futex|mmap|munmap|mprotect|madvise|rt_sig[a-z]*|clone3?|set_robust_list|rseq|exit|exit_group|brk|total)$' \
      "$work/calls.txt" | awk '$4 ~ /^[0-9]+$/ { s += $4 } END { print s + 0 }'
  else
    awk '$NF == "total" { print $4 }' "$work/calls.txt"
  fi
}
if command -v strace >/dev/null; then
  rm -rf "$work/calls-tree" "$work/calls-empty"
  "$bin/bench/make_sheets" tree "$work/calls-tree" 100 20 "$sheetBytes"
  (cd "$work/calls-tree" && find . -type d -exec mkdir -p "$work/calls-empty/{}" \;)
  for kind in files all; do
    with=$(calls_of "$kind" "$work/calls-tree")
    without=$(calls_of "$kind" "$work/calls-empty")
    perSheet=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.1f", (a - b) / 100 }')
    if [ "$kind" = files ]; then
      printf '%-52s %7s    (%s calls against %s without sheets)\n' \
        "calls per sheet on files, folders, protocol [<= 16]" "$perSheet" "$with" "$without"
    else
      printf '%-52s %7s    (%s calls against %s without sheets)\n' \
        "calls per sheet, all" "$perSheet" "$with" "$without"
    fi
  done
  rm -rf "$work/run-calls" "$work/calls.txt"
else
  echo "(calls per sheet left out: no strace)"
fi
