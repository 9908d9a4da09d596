#!/usr/bin/env bash
# Every message tvxconv marks for translation (TVX_TRANSLATED in src/cli) is translated in every
# catalogue of po/, and no catalogue holds a message the program no longer has; the same for the
# texts tvxtonew prints instead of its window (Translated in src/ui/main.cpp) and po/tvxtonew/.
# Usage: catalogue_complete_test.sh SRC-CLI PO [SRC-UI-MAIN]
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
check() {
xgettext --language=C++ --from-code=UTF-8 --keyword="$1" --package-name=tvxconv \
  -o "$work/tvxconv.pot" "${@:3}"
[ -s "$work/tvxconv.pot" ] || { echo "FAIL: no messages in ${*:3}" >&2; exit 1; }
for po in "$2"/*.po; do
  msgcmp "$po" "$work/tvxconv.pot" || {
    echo "FAIL: $po lacks messages of src/cli" >&2
    exit 1
  }
  obsolete=$(msgcomm --less-than=2 --no-location "$po" "$work/tvxconv.pot" | grep -c '^msgid ' || true)
  [ "$obsolete" -eq 0 ] || {
    echo "FAIL: $po holds messages src/cli does not have:" >&2
    msgcomm --less-than=2 --no-location "$po" "$work/tvxconv.pot" >&2
    exit 1
  }
done
}
check TVX_TRANSLATED "$2" "$1"/*.cpp
[ $# -lt 3 ] || check Translated "$2/tvxtonew" "$3"
echo "catalogue_complete: passed"
