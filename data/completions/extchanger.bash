# bash completion for extchanger: its options, and files and folders for the rest.

_extchanger() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD - 1]}
  local i
  COMPREPLY=()

  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      # After "--" every word is a path.
      --) return ;;
      # --undo (or a prefix of it) takes no path.
      --u*) compopt +o default 2>/dev/null ;;
    esac
  done

  # An extension follows -i and -o, and "--input=", which bash splits into three words: no file
  # names there; after --ask, how to ask; after --only, the kind of file.
  [[ $prev == = && COMP_CWORD -ge 2 ]] && prev=${COMP_WORDS[COMP_CWORD - 2]}
  case $prev in
    -i | -o | --input | --output)
      compopt +o default 2>/dev/null
      return
      ;;
    --ask)
      compopt +o default 2>/dev/null
      COMPREPLY=($(compgen -W 'auto window' -- "$cur"))
      return
      ;;
    --only)
      compopt +o default 2>/dev/null
      COMPREPLY=($(compgen -W 'dicom' -- "$cur"))
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-i -o -n -y -v -h -V --input= --output= --dry-run --yes
      --verbose --ask= --append --only= --undo --help --version' -- "$cur"))
    # "--input=" waits for its value in the same word.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
  fi
  # Otherwise COMPREPLY stays empty and "-o default" completes file and folder names.
}

complete -o default -F _extchanger extchanger
