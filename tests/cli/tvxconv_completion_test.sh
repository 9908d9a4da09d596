#!/usr/bin/env bash
# tvxconv's bash completion as bash-completion's own loader finds and runs it: commands, options
# by command, the backup words after "--backup=", folders after --backup-dir.
# Usage: tvxconv_completion_test.sh [COMPLETIONS-FOLDER]
#   without a folder the installed completion is loaded, as on a user's system.
set -euo pipefail
loader=/usr/share/bash-completion/bash_completion
[ -r "$loader" ] || { echo "FAIL: bash-completion is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -gt 0 ]; then
  # The user's own completions folder comes first in the loader's search.
  mkdir -p "$work/user/completions"
  cp "$1/tvxconv" "$work/user/completions/tvxconv"
  export BASH_COMPLETION_USER_DIR=$work/user
fi
mkdir -p "$work/t/sheets" "$work/t/backups"
: >"$work/t/station.TVX"

# Prints what completing the words gives, one a line, sorted; the last word is the one completed,
# and "=" stands alone, as bash splits the words.
complete_words() {
  bash --norc --noprofile -c '
    source "$1"
    shift
    # 2.11 calls its loader __load_completion, later ones _comp_load.
    if declare -F _comp_load >/dev/null; then _comp_load tvxconv; else __load_completion tvxconv; fi
    registered=$(complete -p tvxconv) || exit 3
    function=$(sed -n "s/.*-F \([^ ]*\).*/\1/p" <<<"$registered")
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_LINE=${COMP_LINE// = /=}  # the line as typed: bash splits "--backup=n" at its "="
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" tvxconv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort' bash "$loader" "$@"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
expect() {
  local want=$1
  shift
  local got
  got=$(cd "$work/t" && complete_words "$@") || fail "completing '$*' failed"
  [ "$got" = "$want" ] || fail "completing '$*' gave: $(tr '\n' ' ' <<<"$got")"
}

expect $'line-height\nto-a\nto-old' tvxconv ''
expect 'to-old' tvxconv to-o
expect $'--backup\n--backup-dir=\n--backup=' tvxconv to-a --back
expect $'--check' tvxconv -n to-a --che
expect $'--verbose\n--version' tvxconv line-height --ver
expect $'never\nnil\nnone\nnumbered' tvxconv to-a --backup = n
expect 'simple' tvxconv to-a --backup = s
expect $'backups\nsheets' tvxconv to-a --backup-dir ''
expect $'station.TVX' tvxconv to-a -b st
echo "tvxconv_completion: passed"
