# Completes lines in an interactive zsh on a pseudo-terminal, as a user pressing Tab would, and
# checks what the listing offers.
# Usage: zsh -f check_completion.zsh FOLDER_OF_COMPLETION WORKING_FOLDER
# The working folder holds the files scan.img and scan.raw.
zmodload zsh/zpty || exit 1
completions=${1:A}  # absolute: the shell below starts in another folder
cd $2 || exit 1

zpty -b shell zsh -f -i
# Only the file under test and zsh's own general completion functions: quicker to load than
# every completion installed, and no installed copy of this one can stand in for it.
general=(${(M)fpath:#*/Completion(|/Base|/Unix|/Zsh)})
zpty -w shell "fpath=(${(q)completions} ${(j: :)${(@q)general}})"
zpty -w shell "autoload -Uz compinit; compinit -u -D"
# Tab lists the choices instead of inserting one, so that the listing can be read.
zpty -w shell "bindkey '^I' list-choices"
zpty -w shell "echo RE''ADY"
zpty -r shell ignored '*READY*'

failed=0
# LINE, then words the listing must hold ("+word") or must not ("-word").
expect() {
  local line=$1 listing word
  shift
  # Tab, then clear the line and print a marker that the echo of the typed line cannot match.
  zpty -n -w shell "$line"$'\t\C-u'"echo EN''D"$'\n'
  zpty -r shell listing '*END*'
  for word in "$@"; do
    if [[ $word == +* && $listing != *${word:1}* ]]; then
      print -r -- "completing \"$line\": no ${word:1} in the listing:"$'\n'"$listing"
      failed=1
    elif [[ $word == -* && $listing == *${word:1}* ]]; then
      print -r -- "completing \"$line\": ${word:1} in the listing:"$'\n'"$listing"
      failed=1
    fi
  done
}

expect 'extchanger --ver' +--verbose +--version
expect 'extchanger -' +--dry-run +--undo +--input
expect 'extchanger scan' +scan.img +scan.raw
# An extension follows -i: no file names there.
expect 'extchanger -i ' -scan.img
expect 'extchanger --output=' -scan.img
# --undo takes no path.
expect 'extchanger --undo ' -scan.img
expect 'extchanger --ask=' +window +auto -scan.img
expect 'extchanger --only=' +dicom -scan.img
expect 'extchanger --' +--append +--only

zpty -d shell
exit $failed
