# shellcheck shell=bash
# Sets `order` to the array cmd_list shuffled (Fisher-Yates) from bash's RANDOM, which the caller
# seeds for a repeatable order. Called in the shell itself, never in $( ): bash reseeds RANDOM in
# every subshell, which would make the order unrepeatable.
shuffle_commands() {
  order=("${cmd_list[@]}")
  local i j t
  for ((i = ${#order[@]} - 1; i > 0; i--)); do
    j=$((RANDOM % (i + 1)))
    t=${order[i]}
    order[i]=${order[j]}
    order[j]=$t
  done
}
