#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of quillfen-extract, driven as bash drives it: bash-completion loads the
# file from a completions folder by the command's name, `complete -p` names the function, and the
# function is called with COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT set as readline sets
# them for a line typed up to the cursor (each case's words are those an interactive bash 5.2
# handed a completion function for that line: "=" a word of its own). A word typed with quotes or
# backslashes is left out: outside an interactive shell compgen does not dequote it.
# What each case must offer comes from outside the completion: the options from the tool's --help,
# files and folders from a listing of a scratch folder, the encodings from the tool itself.
# Then CompletionReadline.py types lines with a Tab into an interactive bash on a pseudo-terminal:
# readline's own completion, with what a direct call cannot show (no space after "--encoding=",
# a backslash in a name, the slash after a folder).
# Usage: CompletionTest.sh COMPLETION_FILE TOOL
set -euo pipefail
completion=$1
tool=$2
bash_completion=/usr/share/bash-completion/bash_completion
work=$(mktemp -d "${TMPDIR:-/tmp}/qf-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

[ -f "$bash_completion" ] || { echo "FAIL: no $bash_completion (package bash-completion)" >&2; exit 1; }
[ -f "$completion" ] || { echo "FAIL: no $completion" >&2; exit 1; }

# Installed as bash-completion finds it: completions/<command> in a folder it searches.
mkdir -p "$work/user/completions"
cp "$completion" "$work/user/completions/quillfen-extract"
export BASH_COMPLETION_USER_DIR=$work/user
# shellcheck source=/dev/null
source "$bash_completion"
__load_completion quillfen-extract || { echo "FAIL: bash-completion does not load the file" >&2; exit 1; }
registration=$(complete -p quillfen-extract 2>/dev/null) || { echo "FAIL: nothing completes quillfen-extract" >&2; exit 1; }
[[ $registration =~ -F\ ([A-Za-z_][A-Za-z0-9_]*)\ quillfen-extract$ ]] ||
  { echo "FAIL: not a completion function: $registration" >&2; exit 1; }
function=${BASH_REMATCH[1]}

# The options as --help gives them on their own lines, "=" kept where a value follows.
"$tool" --help >"$work/help.txt"
mapfile -t help_options < <(sed -n 's/^  \(--[a-z][a-z-]*=\{0,1\}\).*/\1/p' "$work/help.txt" | sort -u)
[ ${#help_options[@]} -ge 16 ] || { echo "FAIL: only ${help_options[*]} read from --help" >&2; exit 1; }
options_but() {  # the --help options less those named
  local option skip
  for option in "${help_options[@]}"; do
    for skip in "$@"; do [ "$option" = "$skip" ] && continue 2; done
    printf '%s\n' "$option"
  done
}

# A scratch folder to complete in: setups, a file named like an option, folders (one with a space).
cd "$work"
mkdir -p scratch/dumps "scratch/my dir"
touch scratch/RUU_PG58.exe scratch/data1.hdr scratch/data1.cab scratch/-odd.exe
cd scratch
entries() {  # the folder's entries starting with $1 (folders only with -d)
  local kind=-e
  [ "${1-}" = -d ] && { kind=-d; shift; }
  local entry
  for entry in .* *; do
    [ "$entry" = . ] || [ "$entry" = .. ] && continue
    [ $kind "$entry" ] && [[ $entry == "${1-}"* ]] && printf '%s\n' "$entry"
  done
}

# Runs the completion for a line typed up to its end; the offers one per line, sorted.
complete_line() {
  local line=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  "$function" quillfen-extract "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
}

check() {  # check NAME EXPECTED LINE WORDS...: the offers are exactly EXPECTED's lines
  local name=$1 expected=$2
  shift 2
  local got
  got=$(complete_line "$@")
  expected=$(printf '%s' "$expected" | sed '/^$/d' | sort)
  [ "$got" = "$expected" ] || fail "$name: '$1' offers [${got//$'\n'/, }], not [${expected//$'\n'/, }]"
}

q=quillfen-extract
check "every option" "$(options_but)" "$q --" $q --
check "options by a prefix" "--encoding=" "$q --e" $q --e
modes=(--list --all --info --test --groups --components)
check "one mode only" "$(options_but "${modes[@]}")" "$q --list --" $q --list --
check "one mode only, given short" "$(options_but "${modes[@]}")" "$q -t --" $q -t --
check "no option twice" "$(options_but --workers=)" "$q --workers=2 --" $q --workers = 2 --
check "a mode and a value given" "$(options_but "${modes[@]}" --encoding=)" \
  "$q --encoding=GBK --info -" $q --encoding = GBK --info -
check "a choice of files may be given again" "$(options_but "${modes[@]}" --flat)" \
  "$q --all --group=A --flat --include=x --component=B -" $q --all --group = A --flat --include = x --component = B -
check "FILE: everything" "$(entries)" "$q " $q ""
check "FILE: by a prefix" "$(entries d)" "$q d" $q d
check "FILE named like an option, after --" "$(entries -)" "$q -- -" $q -- -
check "FILE with a space in its name" "my dir" "$q my" $q my
check "DIR: folders only" "$(entries -d)" "$q RUU_PG58.exe " $q RUU_PG58.exe ""
check "DIR: by a prefix" "$(entries -d d)" "$q --all data1.hdr d" $q --all data1.hdr d
check "DIR with a space in its name" "my dir" "$q RUU_PG58.exe my" $q RUU_PG58.exe my
check "DIR after options" "$(entries -d)" "$q --workers=2 RUU_PG58.exe " $q --workers = 2 RUU_PG58.exe ""
check "--list takes no DIR" "" "$q --list data1.hdr " $q --list data1.hdr ""
check "no DIR after -d" "" "$q --all -d dumps data1.hdr " $q --all -d dumps data1.hdr ""
check "-d: folders only" "$(entries -d)" "$q -d " $q -d ""
check "--directory=: folders only" "$(entries -d d)" "$q --directory=d" $q --directory = d
check "DIR after an option's value" "$(entries -d)" "$q --workers 2 -e GBK RUU_PG58.exe " \
  $q --workers 2 -e GBK RUU_PG58.exe ""
check "a pattern after DIR" "" "$q --all RUU_PG58.exe dumps " $q --all RUU_PG58.exe dumps ""
check "no value offered for --group" "" "$q --list --group " $q --list --group ""
check "--info takes FILE alone" "" "$q --info RUU_PG58.exe " $q --info RUU_PG58.exe ""
check "nothing after DIR" "" "$q RUU_PG58.exe dumps " $q RUU_PG58.exe dumps ""
check "no value for --workers" "" "$q --workers=" $q --workers =
# The tool takes a value in the next word too (GNU's rule): the encodings, no files.
check "--encoding without =" "$(iconv -l | tr ', ' '\n\n' | sed -n 's,//$,,p' | grep '^GB')" "$q --encoding GB" \
  $q --encoding GB
check "-e NAME" "$(iconv -l | tr ', ' '\n\n' | sed -n 's,//$,,p' | grep '^SHIFT')" "$q -e SHIFT" $q -e SHIFT

# Encodings: every name offered starts with what was typed and is one the tool accepts (it exits 1
# on an encoding it does not know, 2 on the missing file); the common code pages are among them.
check_encodings() {  # check_encodings PREFIX NAME...
  local prefix=$1 name
  shift
  local offered
  if [ -n "$prefix" ]; then
    offered=$(complete_line "$q --encoding=$prefix" $q --encoding = "$prefix")
  else
    offered=$(complete_line "$q --encoding=" $q --encoding =)
  fi
  [ -n "$offered" ] || { fail "--encoding=$prefix offers nothing"; return; }
  for name in "$@"; do
    grep -qxF "$name" <<<"$offered" || fail "--encoding=$prefix does not offer $name"
  done
  [ -z "$prefix" ] && return
  while IFS= read -r name; do
    [[ $name == "$prefix"* ]] || fail "--encoding=$prefix offers $name"
    local code=0
    "$tool" --list "--encoding=$name" "$work/missing.hdr" >/dev/null 2>&1 || code=$?
    [ $code -eq 2 ] || fail "--encoding=$prefix offers $name, which the tool refuses (exit $code)"
  done <<<"$offered"
}
check_encodings GB GBK GB18030 GB2312
check_encodings SHIFT SHIFT_JIS
check_encodings CP125 CP1250 CP1252 CP1258
check_encodings "" GBK SHIFT_JIS CP1252 UTF-8 BIG5

python3 "$(dirname "$0")/CompletionReadline.py" "$work/scratch" || failures=$((failures + 1))

[ $failures -eq 0 ] || exit 1
echo "The completion offers the options, the encodings, files for FILE and folders for DIR."
