#!/usr/bin/env bash
# The README's commands as a newcomer types them: its first commands are scripts/demo and
# scripts/test, its first run prints what it shows, and each tvxconv and find command it shows runs
# on a copy of examples/ with the exit status it promises.
# Usage: readme_commands_test.sh TVXCONV README EXAMPLES
set -euo pipefail
tvxconv=$1
readme=$2
examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
mkdir "$work/bin"
ln -s "$(realpath "$tvxconv")" "$work/bin/tvxconv"
export PATH=$work/bin:$PATH HOME=$work/home LANG=C.UTF-8
unset LANGUAGE LC_ALL VERSION_CONTROL SIMPLE_BACKUP_SUFFIX

# The lines of the README's sh blocks, a line ending in "|" joined with the next.
awk '/^```sh$/ {inside = 1; next} /^```$/ {inside = 0; next}
     inside { if (held != "") { $0 = held " " $0; held = "" }
              if ($0 ~ /\|( *#.*)?$/ && $0 !~ /^\$ /) { sub(/ *#.*$/, ""); held = $0; next }
              print }' "$readme" >"$work/lines"

first=$(grep -m 2 -E '^[a-z$]' "$work/lines" | sed 's/ *#.*//' | paste -sd ' ')
[ "$first" = "scripts/demo scripts/test" ] || fail "the README's first commands are: $first"

# The first run: the lines it shows.
mkdir -p "$work/first"
cp -a "$examples" "$work/first/examples"
command=$(sed -n 's/^\$ //p' "$work/lines" | head -n 1)
[ -n "$command" ] || fail "the README shows no first run"
status=0
(cd "$work/first" && bash -c "$command") >"$work/out" 2>/dev/null || status=$?
[ "$status" -eq 3 ] || fail "the first run exited $status"
# The numbers follow the walk's order, which the lines' order already shows: left out here.
numbers() { sed 's/^[0-9][0-9]*\. /N. /' | sort; }
awk -v cmd="\$ $command" '$0 == cmd {on = 1; next} /^```$/ {on = 0} on' "$readme" | numbers >"$work/want"
numbers <"$work/out" | diff -u "$work/want" - || fail "the first run prints other lines than the README"

# Every other tvxconv or find command, in a home of its own with a copy of the examples as
# ~/schemes (and ~/a, ~/b, c.TVX where it names them).
n=0
while IFS= read -r line; do
  case "$line" in tvxconv\ * | find\ *) ;; *) continue ;; esac
  n=$((n + 1))
  rm -rf "$HOME" "$work/cwd" /tmp/tvx-readme-before-$$
  mkdir -p "$HOME" "$work/cwd"
  cp -a "$examples" "$HOME/schemes"
  cp -a "$examples" "$HOME/a"
  cp -a "$examples" "$HOME/b"
  cp "$examples/station.TVX" "$work/cwd/c.TVX"
  command=${line%%  #*}
  command=${command//\/var\/tmp\/before/\/tmp\/tvx-readme-before-$$}
  status=0
  (cd "$work/cwd" && bash -c "set -o pipefail; $command") >"$work/out" 2>"$work/err" </dev/null ||
    status=$?
  rm -rf /tmp/tvx-readme-before-$$
  case "$status" in
    0 | 3 | 4) ;;
    *) fail "'$command' exited $status: $(head -n 3 "$work/err")" ;;
  esac
  # The find command takes what the walk would take, and nothing it passes over.
  if [[ $line == find\ * ]]; then
    grep -q 'pump.tvx$' "$work/out" || fail "the find command misses pump.tvx"
    grep -q 'valve.Tvx$' "$work/out" || fail "the find command misses valve.Tvx"
    ! grep -q 'old.versions' "$work/out" || fail "the find command takes a kept old version"
  fi
  if [[ $line == *"--check -q"* ]]; then
    [ "$status" -eq 4 ] && [ ! -s "$work/out" ] && [ ! -s "$work/err" ] ||
      fail "the quiet check exited $status and printed: $(cat "$work/out" "$work/err")"
  fi
done <"$work/lines"
[ "$n" -ge 5 ] || fail "only $n commands found in the README"
echo "readme_commands: $n commands passed"
