#!/usr/bin/env bash
# Fails when a source file includes across the layers' one direction:
# app -> ui -> settings and undo -> core, with testing beside them for tests only, and nothing
# in src reaching into tests. Prints one line per offending include or link.
set -euo pipefail
cd "$(dirname "$0")/.."

# What each layer may include from src/, by top folder.
declare -A allowed=(
  [core]="core"
  [settings]="settings core"
  [undo]="undo core"
  [ui]="ui settings undo core"
  [app]="app ui settings undo core"
  [testing]="testing ui settings undo core"
)
# The window toolkits. Each folder of that name (ui/qt, testing/qt, app/win32, ...) may use its
# own toolkit's folders and the portable headers, never another toolkit's.
toolkits="qt win32 terminal"

status=0
complain() {
  echo "$*"
  status=1
}

# Every include, however it is spelt: indented, "# include", quotes or angle brackets. Angle
# brackets only count when they name one of our folders, since -I src makes <ui/x.h> compile.
includes() {
  grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+[">]' "$1" |
    sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">].*/\1:\2:\3/'
}

while IFS= read -r file; do
  relative=${file#src/}
  layer=${relative%%/*}
  # The toolkit folder the file sits in, if any (src/ui/qt/x.cpp -> qt).
  rest=${relative#"$layer"/}
  toolkit=""
  if [[ $rest == */* && " $toolkits " == *" ${rest%%/*} "* ]]; then toolkit=${rest%%/*}; fi
  is_test=false
  if [[ $file == *_test.cpp || $layer == testing ]]; then is_test=true; fi

  while IFS=: read -r line quote include; do
    target=${include%%/*}
    if [[ $quote == "<" ]]; then spelt="<$include>"; else spelt="\"$include\""; fi
    if [[ $quote == "<" && " ${!allowed[*]} tests " != *" $target "* ]]; then continue; fi
    if [[ $target == testing && $layer != testing ]]; then
      # Only the unit tests beside the code may use the fakes and fixtures.
      if ! $is_test; then
        complain "$file:$line: includes $spelt, but only *_test.cpp files and src/testing may include testing/"
        continue
      fi
    elif [[ " ${allowed[$layer]:-} " != *" $target "* ]]; then
      complain "$file:$line: includes $spelt, but $layer may include only: ${allowed[$layer]:-nothing}"
      continue
    fi
    # ui/qt, ui/win32 and ui/terminal stand side by side: each may use the portable ui/*.h and
    # its own folder, never a sibling's (and likewise for testing/<toolkit>).
    inner=${include#"$target"/}
    if [[ $inner == */* && " $toolkits " == *" ${inner%%/*} "* ]]; then
      used=${inner%%/*}
      if [[ $used != "$toolkit" ]]; then
        if [[ -n $toolkit ]]; then
          complain "$file:$line: includes $spelt, but $layer/$toolkit may not use $target/$used"
        elif [[ $layer == ui || $layer == testing ]] && [[ $target == "$layer" ]]; then
          # The portable part of a layer knows none of its toolkits.
          complain "$file:$line: includes $spelt, but the portable $layer/ may not use $target/$used"
        fi
      fi
    fi
  done < <(includes "$file")
done < <(find src -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.mm' | sort)

# Build files under src must not reach tests/ either.
while IFS= read -r hit; do
  complain "$hit: refers to tests/ from src"
done < <(grep -n -E '(^|[^A-Za-z_])tests/' $(find src -name CMakeLists.txt) || true)

# No product target links the testing libraries: only src/testing's own libraries and the test
# executables (extchanger_add_test, or an executable named *_test) may. Commands are read whole,
# across lines, without their comments.
while IFS= read -r hit; do
  complain "$hit"
done < <(find src -name CMakeLists.txt -not -path 'src/testing/*' | sort | while IFS= read -r cmake_file; do
  perl -0777 -ne '
    my $file = $ARGV;
    my $text = $_;
    $text =~ s/#[^\n]*//g;
    my %test_targets;
    while ($text =~ /\b(extchanger_add_test)\s*\(\s*([A-Za-z0-9_.+-]+)/g) { $test_targets{$2} = 1; }
    while ($text =~ /\badd_executable\s*\(\s*([A-Za-z0-9_.+-]+_test)\b/g) { $test_targets{$1} = 1; }
    while ($text =~ /\b(target_link_libraries|link_libraries|target_sources)\s*\(([^)]*)\)/g) {
      my ($command, $args) = ($1, $2);
      my $line = 1 + (substr($text, 0, $-[0]) =~ tr/\n//);
      my @words = split /\s+/, $args =~ s/^\s+//r;
      my $target = $command eq "link_libraries" ? "(every target of the folder)" : $words[0];
      next if $command ne "link_libraries" && $test_targets{$target};
      if ($args =~ /\bextchanger_testing\w*|testing\//) {
        print "$file:$line: $command of $target uses the testing libraries, which only tests may link\n";
      }
    }
  ' "$cmake_file"
done)

exit $status
