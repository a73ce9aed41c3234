#!/bin/bash
# The bash completion of mirbax, driven as bash drives it.
#   check_completion.sh TOOL COMPLETION_FILE
set -u
tool=$1
source "$2"
failures=0
expect() {  # expect "WORDS..." "WANTED COMPLETIONS"
  read -r -a COMP_WORDS <<< "$1"
  COMP_WORDS[0]=$tool
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _mirbax
  local got="${COMPREPLY[*]}"
  if [[ $got != "$2" ]]; then
    echo "'$1': got '$got', want '$2'"
    failures=$((failures + 1))
  fi
}
expect "mirbax ac" "acquire"
expect "mirbax d" "dio dac doctor"
expect "mirbax --sim 8040 sc" "scan"
expect "mirbax --ver" "--version"
expect "mirbax se" "serve"
expect "mirbax serve --re" "--read-only"
expect "mirbax help fi" "firmware"
expect "mirbax dac p" "play"
expect "mirbax counter " "freq load mode read"
expect "mirbax acquire --fo" "--format"
expect "mirbax acquire --format n" "npy"
expect "mirbax scan --ch" "--channels"
[[ $failures == 0 ]] && echo "all completions as expected"
exit $failures
