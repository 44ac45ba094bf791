#!/bin/sh
# Checks the completion file of one shell: that the shell parses it, and for bash and fish that
# it offers what it should. A shell that is not installed skips the test (exit 77).
# Usage: check_completion.sh bash|zsh|fish COMPLETION_FILE
set -u
shell=$1
file=$2

if ! command -v "$shell" >/dev/null 2>&1; then
  echo "$shell is not installed: not checked"
  exit 77
fi

case $shell in
  bash)
    bash -n "$file" || exit 1
    # Calls the completion function as bash would, with the words and the cursor's word set.
    bash -c '
      source "$1" || exit 1
      failed=0
      expect() {  # CWORD EXPECTED_REPLY WORD...
        local cword=$1 expected=$2
        shift 2
        COMP_WORDS=("$@")
        COMP_CWORD=$cword
        _extchanger
        if [[ "${COMPREPLY[*]}" != "$expected" ]]; then
          echo "completing \"$*\" (word $cword) gave \"${COMPREPLY[*]}\", not \"$expected\""
          failed=1
        fi
      }
      expect 1 "--verbose --version" extchanger --ver
      expect 1 "--output=" extchanger --out
      expect 2 "--undo" extchanger dir --u
      # The word after -i or -o is an extension, even one that starts with a dash.
      expect 2 "" extchanger -i -
      expect 2 "" extchanger -o -
      expect 3 "" extchanger --input = -
      expect 3 "" extchanger -- dir --ver
      expect 1 "" extchanger sc
      expect 1 "--ask=" extchanger --as
      expect 3 "window" extchanger --ask = w
      expect 2 "auto window" extchanger --ask ""
      expect 1 "--only=" extchanger --on
      expect 3 "dicom" extchanger --only = d
      expect 1 "--ask= --append" extchanger --a
      [[ $(complete -p extchanger) == *"-o default"* ]] || { echo "no file names"; failed=1; }
      exit $failed
    ' check "$file"
    ;;
  zsh)
    zsh -n "$file" || exit 1
    folder=$(mktemp -d) || exit 1
    trap 'rm -rf "$folder"' EXIT
    touch "$folder/scan.img" "$folder/scan.raw"
    zsh -f "$(dirname "$0")/check_completion.zsh" "$(dirname "$file")" "$folder"
    ;;
  fish)
    fish --no-execute "$file" || exit 1
    # Completes in a folder with one file, as fish would at a prompt.
    folder=$(mktemp -d) || exit 1
    trap 'rm -rf "$folder"' EXIT
    touch "$folder/scan.img"
    fish -c '
      source $argv[1]; or exit 1
      cd $argv[2]
      set failed 0
      function expect --argument-names line expected
        set got (complete -C"$line" | string replace -r "\t.*" "" | string join " ")
        if test "$got" != "$expected"
          echo "completing \"$line\" gave \"$got\", not \"$expected\""
          set failed 1
        end
      end
      expect "extchanger --ver" "--verbose --version"
      expect "extchanger --und" "--undo"
      expect "extchanger -i " ""
      expect "extchanger sc" "scan.img"
      expect "extchanger --undo sc" ""
      expect "extchanger --ask=w" "--ask=window"
      expect "extchanger --only=" "--only=dicom"
      expect "extchanger --app" "--append"
      exit $failed
    ' "$file" "$folder"
    ;;
  *)
    echo "usage: $0 bash|zsh|fish COMPLETION_FILE" >&2
    exit 2
    ;;
esac
