#!/usr/bin/env bash
# tvxconv's own messages follow the user's language, from the build tree's catalogues; the
# protocol and the numbers do not. LANGUAGE with LANG=C.UTF-8 chooses Russian without a generated
# ru_RU locale. Usage: tvxconv_language_test.sh TVXCONV EXAMPLES LOCALE-DIR
set -euo pipefail
tvxconv=$1
examples=$2
export TVX_LOCALE_DIR=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LC_ALL LC_MESSAGES LANGUAGE

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# language-setting | expected start of --help | expected usage error text
cases=(
  "LANG=C|Usage: tvxconv to-a|tvxconv: unknown command 'frob'"
  "LANG=C.UTF-8 LANGUAGE=en|Usage: tvxconv to-a|tvxconv: unknown command 'frob'"
  "LANG=C.UTF-8 LANGUAGE=ru|Использование: tvxconv to-a|tvxconv: неизвестная команда «frob»"
  "LC_ALL=C.UTF-8 LANGUAGE=ru:en|Использование: tvxconv to-a|tvxconv: неизвестная команда «frob»"
)
for case in "${cases[@]}"; do
  IFS='|' read -r setting help usage_error <<<"$case"
  read -ra assignments <<<"$setting"
  env "${assignments[@]}" "$tvxconv" --help >"$work/help" || fail "$setting: --help failed"
  case "$(head -n 1 "$work/help")" in
    "$help"*) ;;
    *) fail "$setting: --help begins with: $(head -n 1 "$work/help")" ;;
  esac
  status=0
  env "${assignments[@]}" "$tvxconv" frob 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] || fail "$setting: a usage error exited $status"
  [ "$(head -n 1 "$work/err")" = "$usage_error" ] ||
    fail "$setting: the usage error is: $(head -n 1 "$work/err")"
done

# Every option the English --help names, the Russian one names too.
LANG=C "$tvxconv" --help | grep -oE -- '--[a-z-]+' | sort -u >"$work/en-options"
LANG=C.UTF-8 LANGUAGE=ru "$tvxconv" --help | grep -oE -- '--[a-z-]+' | sort -u >"$work/ru-options"
diff -u "$work/en-options" "$work/ru-options" || fail "the Russian --help names other options"

# In Russian the summary is translated, while the protocol and the counts stay as they are.
cp -a "$examples" "$work/sheets"
LANG=C "$tvxconv" to-a --dry-run "$work/sheets" >"$work/en-protocol" 2>"$work/en-err" || true
LANG=C.UTF-8 LANGUAGE=ru "$tvxconv" to-a --dry-run "$work/sheets" >"$work/ru-protocol" \
  2>"$work/ru-err" || true
diff -u "$work/en-protocol" "$work/ru-protocol" || fail "the protocol changed with the language"
grep -q '^Итоги пробного запуска:$' "$work/ru-err" || fail "no Russian summary: $(cat "$work/ru-err")"
en_counts=$(grep -oE '[0-9]+$' "$work/en-err")
ru_counts=$(grep -oE '[0-9]+$' "$work/ru-err")
[ -n "$en_counts" ] && [ "$en_counts" = "$ru_counts" ] || fail "the summary's counts differ"
# The counts stand in one column in both languages.
columns() { grep -E '[0-9]+$' "$1" | while IFS= read -r line; do echo "${#line}"; done | sort -u; }
[ "$(LC_ALL=C.UTF-8 columns "$work/ru-err")" = "$(LC_ALL=C.UTF-8 columns "$work/en-err")" ] ||
  fail "the Russian summary's counts are not in the English column"
# The run's notices and the plain words of an error are the user's language too, the paths as they
# are: a leftover new file whose sheet is missing, and a backup folder that cannot be made.
leftover="$work/sheets/.gone.TVX.0123456789abcdef.new"
: >"$leftover"
LANG=C.UTF-8 LANGUAGE=ru "$tvxconv" to-a -q --dry-run "$work/sheets" >/dev/null 2>"$work/ru-err" || true
grep -qF "tvxconv: $leftover: оставлен: самого листа нет" "$work/ru-err" ||
  fail "no Russian notice: $(cat "$work/ru-err")"
status=0
LANG=C.UTF-8 LANGUAGE=ru "$tvxconv" to-a -q --backup-dir="$work/no/such/../bk" "$work/sheets" \
  >/dev/null 2>"$work/ru-err" || status=$?
[ "$status" -eq 1 ] || fail "a backup folder that cannot be made exited $status"
grep -qF "tvxconv: $work/no/such/../bk/: нет такой папки (" "$work/ru-err" ||
  fail "no Russian reason: $(cat "$work/ru-err")"
# line-height's errors say which item of the record is wrong in Russian too.
status=0
LANG=C.UTF-8 LANGUAGE=ru "$tvxconv" line-height 'Arial,204,x,0,0' 2>"$work/ru-err" || status=$?
[ "$status" -eq 1 ] || fail "a bad font record exited $status"
[ "$(cat "$work/ru-err")" = "tvxconv: Arial,204,x,0,0: «x» — не целое число (элемент 3, размер)" ] ||
  fail "no Russian font record error: $(cat "$work/ru-err")"
LANG=C.UTF-8 LANGUAGE=ru "$tvxconv" line-height 'Arial,204' 2>"$work/ru-err" || true
[ "$(cat "$work/ru-err")" = "tvxconv: Arial,204: в записи шрифта элементов: 2; нет 3-го элемента (размер)" ] ||
  fail "no Russian font record error: $(cat "$work/ru-err")"
LANG=C "$tvxconv" line-height 'Arial,204' 2>"$work/en-err" || true
[ "$(cat "$work/en-err")" = "tvxconv: Arial,204: the font record has 2 items; the 3rd (size) is missing" ] ||
  fail "the English font record error changed: $(cat "$work/en-err")"
echo "tvxconv_language: passed"
