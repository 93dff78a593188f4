#!/usr/bin/env bash
# The bash completion against the program it completes:
#   completion_test.sh <completion file> <moddet>
# Options: exactly the entries of --help. Values: for each option with a list,
# the words the program's own message for a wrong value names, read here
# independently of the completion's own reading.
set -uo pipefail
completion=$1 program=$2
source "$completion"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# COMPREPLY for the command line "$program $*" with the cursor on the last word.
complete_words() {
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _moddet
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' '
}

help=$("$program" --help) || { echo "FAIL: $program --help"; exit 1; }
want=$(grep -oE '^  (    )?-[a-zA-Z-]*(, --[a-z-]+)?' <<<"$help" | grep -oE -- '-[a-zA-Z-]*' | sort -u | tr '\n' ' ')
got=$(complete_words -)
[[ $got == "$want" ]] || fail "options: completion offers '$got', --help lists '$want'"
got=$(complete_words --pr)
[[ $got == "--prime --progress " ]] || fail "--pr completes to '$got'"

for opt in --format --grid --matrix; do
  if ! grep -qE -- "^ +$opt " <<<"$help"; then
    echo "note: $program has no $opt yet; its values are not checked"
    continue
  fi
  # "moddet: --format takes text, expr or json, not 'x' ...": the accepted words.
  msg=$("$program" "$opt" no-such-value 1 2>&1 >/dev/null)
  words=$(grep -oE "takes .*, not" <<<"$msg" | sed -E 's/^takes //; s/, not$//' | tr -s ', ' '\n\n' |
    grep -vx or | sort -u | tr '\n' ' ')
  got=$(complete_words "$opt" "")
  [[ -n $words && $got == "$words" ]] || fail "$opt: completion offers '$got', the program accepts '$words' ($msg)"
  # "--opt=" and "--opt=x", as bash splits them at the "=".
  got=$(complete_words "$opt" "=")
  [[ $got == "$words" ]] || fail "$opt=: completion offers '$got', the program accepts '$words'"
  first=${words%% *}
  got=$(complete_words "$opt" "=" "${first:0:2}")
  [[ $got == *"$first "* && $got != *"--"* ]] || fail "$opt=${first:0:2}: completion offers '$got', want $first among them"
done

# File names after -f and --checkpoint; nothing after an option taking a number.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/problem one.txt" "$dir/problem.ck"
for opt in -f --checkpoint -o; do
  got=$(complete_words "$opt" "$dir/prob")
  [[ $got == "$dir/problem one.txt $dir/problem.ck " ]] || fail "$opt completes to '$got'"
done
got=$(complete_words --checkpoint "=" "$dir/prob")
[[ $got == "$dir/problem one.txt $dir/problem.ck " ]] || fail "--checkpoint= completes to '$got'"
got=$(complete_words -j "")
[[ -z $got ]] || fail "-j completes to '$got'"

((fails == 0)) && echo "completion: options and values agree with $program"
exit $((fails > 0))
