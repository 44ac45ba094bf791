#!/usr/bin/env bash
# Fails when a catalog in po/ is behind the sources (scripts/update-translations.sh would change
# it), or when a translation drops, adds or changes a placeholder of its text: msgfmt
# --check-format for the .po catalogs, a comparison of the %N and %s of each text for the Qt
# ones. Untranslated texts are only counted: a text added since the last translation is English
# until a translator comes.
set -euo pipefail
cd "$(dirname "$0")/.."
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
failed=0

cp -r po "$copy/po"
scripts/update-translations.sh "$copy/po"
if ! diff -ru po "$copy/po"; then
  echo "The catalogs are behind the sources: run scripts/update-translations.sh and translate what it adds." >&2
  failed=1
fi

while read -r language; do
  [ -n "$language" ] || continue
  if ! msgfmt --check-format --check-header -o /dev/null "po/$language.po"; then
    echo "po/$language.po: a translation's placeholders differ from its text's" >&2
    failed=1
  fi
  echo "po/$language.po: $(msgfmt --statistics -o /dev/null "po/$language.po" 2>&1)"
done < po/LINGUAS

python3 - po/qt/*.ts <<'PYTHON' || failed=1
import re, sys, xml.etree.ElementTree as tree
placeholder = re.compile(r"%(?:\d+|L\d+|[sdn])")
bad = 0
for path in sys.argv[1:]:
    for message in tree.parse(path).iter("message"):
        source = message.findtext("source") or ""
        translation = message.find("translation")
        if translation is None or translation.get("type") == "unfinished" or not translation.text:
            continue
        if sorted(placeholder.findall(source)) != sorted(placeholder.findall(translation.text)):
            print(f"{path}: the placeholders of {translation.text!r} differ from {source!r}'s", file=sys.stderr)
            bad = 1
sys.exit(bad)
PYTHON
exit "$failed"
