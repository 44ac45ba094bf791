#!/usr/bin/env bash
# The program in the languages of its catalogs, as a user's locale picks them: the terminal's
# confirmation and report lines translated, with each language's plural forms; the lines that
# scripts read, the exit codes and every text of the C locale as they always were. gettext takes
# the language from LANGUAGE in any locale but C, so C.UTF-8, which every system has, needs no
# locale generated.
# Usage: languages_test.sh PROGRAM
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
unset LC_ALL LC_MESSAGES LANGUAGE

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A tree d/ with COUNT files .img, and b.img's new name taken.
make_tree() {
  rm -rf "$work/d"
  mkdir -p "$work/d"
  local i
  for i in $(seq "$1"); do : >"$work/d/f$i.img"; done
  : >"$work/d/b.img"
  : >"$work/d/b.dcm"
}

# Runs the program on d/ in the environment given (NAME=VALUE...), answering ANSWER; its
# standard output in out, its standard error in err, its exit code in status.
run() {
  local answer=$1
  shift
  status=0
  (cd "$work" && printf '%s\n' "$answer" | env "$@" "$program" "${options[@]}" d >"$work/out" 2>"$work/err") ||
    status=$?
}

expect_line() {
  local file=$1 line=$2 case_name=$3
  grep -qxF -- "$line" "$work/$file" || fail "$case_name: no line '$line' in: $(cat "$work/$file")"
}

# The C locale, and a language without a catalog, say what they always said, byte for byte,
# whatever LANGUAGE asks.
options=()
make_tree 1
run ok LANG=C
cp "$work/out" "$work/c.out"
cp "$work/err" "$work/c.err"
c_status=$status
expect_line c.out "Do you REALLY want to convert 2 files changing the extension .IMG to have the extension .dcm?" C
expect_line c.err "extchanger: cannot rename 'd/b.img' to 'd/b.dcm': File exists" C
[ "$c_status" = 1 ] || fail "C: exit code $c_status, expected 1"
for environment in "LANG=C LANGUAGE=de" "LC_ALL=C LANGUAGE=ru" "LANG=C.UTF-8" "LANG=C.UTF-8 LANGUAGE=it" \
  "LANG=POSIX LANGUAGE=ja"; do
  make_tree 1
  # shellcheck disable=SC2086
  run ok $environment
  cmp -s "$work/out" "$work/c.out" || fail "$environment: standard output differs from C's: $(cat "$work/out")"
  cmp -s "$work/err" "$work/c.err" || fail "$environment: standard error differs from C's: $(cat "$work/err")"
  [ "$status" = "$c_status" ] || fail "$environment: exit code $status, expected $c_status"
done

# Each language: the question with its count, the failure line, the same exit code.
while IFS='|' read -r language question failure; do
  make_tree 1
  run ok LANG=C.UTF-8 LANGUAGE="$language"
  expect_line out "$question" "$language"
  grep -q -- "^extchanger: $failure: " "$work/err" || fail "$language: no failure line '$failure' in: $(cat "$work/err")"
  [ "$status" = 1 ] || fail "$language: exit code $status, expected 1"
done <<'LANGUAGES'
de|Wollen Sie WIRKLICH 2 Dateien umwandeln und dabei die Endung .IMG in die Endung .dcm ändern?|'d/b.img' kann nicht in 'd/b.dcm' umbenannt werden
fr|Voulez-vous VRAIMENT convertir 2 fichiers en changeant l'extension .IMG en extension .dcm ?|impossible de renommer 'd/b.img' en 'd/b.dcm'
es|¿Realmente desea convertir 2 archivos cambiando la extensión .IMG por la extensión .dcm?|no se puede renombrar 'd/b.img' a 'd/b.dcm'
pt_BR|Deseja REALMENTE converter 2 arquivos trocando a extensão .IMG pela extensão .dcm?|não é possível renomear 'd/b.img' para 'd/b.dcm'
ru|Вы ДЕЙСТВИТЕЛЬНО хотите преобразовать 2 файла, заменив расширение .IMG на расширение .dcm?|не удаётся переименовать 'd/b.img' в 'd/b.dcm'
ja|本当に 2 個のファイルの拡張子を .IMG から .dcm に変更して変換しますか?|'d/b.img' の名前を 'd/b.dcm' に変更できません
zh_CN|您确实要转换 2 个文件，将扩展名 .IMG 改为扩展名 .dcm 吗？|无法将 'd/b.img' 重命名为 'd/b.dcm'
LANGUAGES

# The plural forms at 1, 2, 5 and 21 files (b.img is one of them); a cancelled run, exit code 0.
while IFS='|' read -r language count words; do
  make_tree $((count - 1))
  run no LANG=C.UTF-8 LANGUAGE="$language"
  grep -qF -- "$words" "$work/out" || fail "$language at $count: no '$words' in: $(cat "$work/out")"
  [ "$status" = 0 ] || fail "$language at $count: exit code $status, expected 0"
done <<'FORMS'
ru|1|преобразовать 1 файл, заменив
ru|2|преобразовать 2 файла, заменив
ru|5|преобразовать 5 файлов, заменив
ru|21|преобразовать 21 файл, заменив
de|1|WIRKLICH 1 Datei umwandeln
de|21|WIRKLICH 21 Dateien umwandeln
fr|1|convertir 1 fichier en
fr|5|convertir 5 fichiers en
pt_BR|21|converter 21 arquivos trocando
es|1|convertir 1 archivo cambiando
ja|21|本当に 21 個のファイル
zh_CN|5|转换 5 个文件
FORMS

# The lines that scripts read stay as they are in every language.
for language in de ja ru; do
  make_tree 1
  options=(-n)
  run "" LANG=C.UTF-8 LANGUAGE="$language"
  expect_line out "would rename 'd/f1.img' -> 'd/f1.dcm'" "$language -n"
  options=(-yv -o tif)
  run "" LANG=C.UTF-8 LANGUAGE="$language"
  expect_line out "renamed 'd/f1.img' -> 'd/f1.tif'" "$language -v"
  [ "$status" = 0 ] || fail "$language -yv: exit code $status, expected 0"
  options=(--help)
  run "" LANG=C.UTF-8 LANGUAGE="$language"
  cp "$work/out" "$work/help.$language"
  options=(--help)
  run "" LANG=C
  cmp -s "$work/out" "$work/help.$language" || fail "$language: --help differs from C's"
  options=()
done

if [ "$failures" -gt 0 ]; then
  echo "$failures failures" >&2
  exit 1
fi
echo "languages: every check passed"
