# fish completion for extchanger: its options; files and folders are offered for the rest.
complete -c extchanger -s i -l input -x -d 'The extension to look for (\'*\': every file)'
complete -c extchanger -s o -l output -x -d 'The extension to give (empty removes it)'
complete -c extchanger -s n -l dry-run -d 'List what would be renamed; rename nothing'
complete -c extchanger -s y -l yes -d 'Rename without asking'
complete -c extchanger -s v -l verbose -d 'Print each rename'
complete -c extchanger -l ask -x -a 'auto window' -d 'Where to ask before renaming'
complete -c extchanger -l append -d 'Add the output extension to the whole name'
complete -c extchanger -l only -x -a 'dicom' -d 'Take only the files of this kind'
complete -c extchanger -l undo -d 'Rename back the files of the last conversion'
# --undo takes no path.
complete -c extchanger -n '__fish_contains_opt undo' -f
complete -c extchanger -s h -l help -d 'Show the help and exit'
complete -c extchanger -s V -l version -d 'Show the version and exit'
