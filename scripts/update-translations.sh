#!/usr/bin/env bash
# Brings the catalogs in po/ up to date with the sources, after a text was changed or added:
# po/extchanger.pot from every text marked for translation (Localized, LocalizedCount and
# ToLocalize in src/, the launchers and the metainfo in data/), each po/LANG.po merged with it,
# and each po/qt/extchanger_LANG.ts from the Qt window's tr() texts. A language of po/LINGUAS
# without catalogs gets empty ones. Then translate what is new: msgfmt --statistics names it.
# Usage: scripts/update-translations.sh [FOLDER]   (FOLDER: a copy of po/ to update instead)
set -euo pipefail
cd "$(dirname "$0")/.."
po=${1:-po}
lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Without line numbers, a catalog changes only when a text does.
mapfile -t sources < <(find src -name '*.cpp' -o -name '*.h' | grep -v -e '_test\.cpp$' -e '^src/testing/' | LC_ALL=C sort)
xgettext --language=C++ --from-code=UTF-8 -k --keyword=Localized --keyword=LocalizedCount:1,2 \
  --keyword=ToLocalize --add-comments=TRANSLATORS: --add-location=file --package-name=extchanger \
  --msgid-bugs-address=https://extchanger.example.org/ -o "$work/code.pot" "${sources[@]}"
mapfile -t launchers < <(find data -name '*.desktop.in' -o -name '*.nemo_action.in' | LC_ALL=C sort)
xgettext --language=Desktop --from-code=UTF-8 --add-location=file -o "$work/launchers.pot" "${launchers[@]}"
xgettext --language=Python --from-code=UTF-8 -k --keyword=_ --add-location=file \
  -o "$work/nautilus.pot" data/file-manager/extchanger-nautilus.py.in
xgettext --from-code=UTF-8 --add-location=file -o "$work/metainfo.pot" data/org.example.extchanger.metainfo.xml
msgcat --use-first --add-location=file -o "$work/extchanger.pot" "$work/code.pot" "$work/launchers.pot" \
  "$work/nautilus.pot" "$work/metainfo.pot"

# The template keeps its date unless a text changed, so that a run on current sources changes
# nothing.
without_date() { grep -v '^"POT-Creation-Date:' "$1"; }
if [ ! -f "$po/extchanger.pot" ] || ! cmp -s <(without_date "$po/extchanger.pot") <(without_date "$work/extchanger.pot"); then
  cp "$work/extchanger.pot" "$po/extchanger.pot"
fi

mapfile -t qt_sources < <(find src/ui/qt -name '*.cpp' ! -name '*_test.cpp' | LC_ALL=C sort)
while read -r lang; do
  [ -n "$lang" ] || continue
  if [ ! -f "$po/$lang.po" ]; then
    msginit --no-translator --locale="$lang.UTF-8" --input="$po/extchanger.pot" --output-file="$po/$lang.po" 2>/dev/null
  fi
  msgmerge --quiet --update --backup=none --add-location=file "$po/$lang.po" "$po/extchanger.pot"
  "$lupdate" -silent -locations none -no-obsolete -target-language "$lang" "${qt_sources[@]}" \
    -ts "$po/qt/extchanger_$lang.ts"
done < po/LINGUAS
