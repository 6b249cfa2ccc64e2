# Shared by the stand-ins of the macOS tools. Each stand-in records how it was
# called and answers from files that a test scripts in VELMORANT_STANDIN_DIR:
#   calls.log          one line per call: tool and arguments, tab-separated,
#                      with "\\", "\t" and "\n" escaped (standard input is never recorded)
#   <tool>.stdout      printed on standard output
#   <tool>.stderr      printed on standard error
#   <tool>.exit        the exit status (default 0)
# The common path uses bash builtins only: on a busy machine every program
# started (even a $(...) subshell) costs a fork, and the tests make many calls.

# Without VELMORANT_STANDIN_DIR a stand-in refuses to run (status 125): a
# shared fallback folder could be prepared by another user of the machine.
if [[ -z "${VELMORANT_STANDIN_DIR-}" || ! -d "${VELMORANT_STANDIN_DIR}" ]]; then
  echo "${0##*/} (stand-in): VELMORANT_STANDIN_DIR must name an existing folder" >&2
  exit 125
fi

# The state folder and the folder of the stand-ins themselves.
STANDIN_DIR=$VELMORANT_STANDIN_DIR
STANDIN_BIN=${BASH_SOURCE[0]%/*}/../bin

standin_dir() {
  printf '%s' "$STANDIN_DIR"
}

standin_bin() {
  printf '%s' "$STANDIN_BIN"
}

# Sets the variable named $1 to $2 escaped for calls.log.
standin_escape_to() {
  local s=$2
  s=${s//\\/\\\\}
  s=${s//$'\t'/\\t}
  s=${s//$'\n'/\\n}
  printf -v "$1" '%s' "$s"
}

standin_escape() {
  local s
  standin_escape_to s "$1"
  printf '%s' "$s"
}

standin_record() {
  local line field arg tool=$1
  standin_escape_to line "$1"
  shift
  for arg in "$@"; do
    standin_escape_to field "$arg"
    line+=$'\t'$field
  done
  printf '%s\n' "$line" >> "$STANDIN_DIR/calls.log"
  standin_hold "$tool" "$@"
}

# A test may hold calls (StandinTools::holdCalls): the file hold/<tool>.<word>
# in the state folder holds a number N, and the first N calls of the tool that
# have <word> among their arguments wait until hold/release exists or the
# hold folder goes (at most five minutes). A call takes one of the N places
# by making its file (noclobber creates it exclusively), so two calls at once
# never take the same place. Without the hold folder nothing else is read.
standin_hold() {
  local tool=$1 folder="$STANDIN_DIR/hold"
  [[ -d "$folder" ]] || return 0
  shift
  local word file count place taken
  for word in "$@"; do
    file="$folder/$tool.$word"
    [[ "$word" != */* && -f "$file" ]] || continue
    count=0
    read -r count < "$file"
    for ((place = 1; place <= count; place++)); do
      set -C
      { : > "$file.taken-$place"; } 2>/dev/null
      taken=$?
      set +C
      if [[ $taken -eq 0 ]]; then
        local waited=0
        while [[ -d "$folder" && ! -e "$folder/release" && $waited -lt 6000 ]]; do
          sleep 0.05
          waited=$((waited + 1))
        done
        return 0
      fi
    done
  done
  return 0
}

# Prints a whole file as it is (no program started for it).
standin_print() {
  local text=""
  IFS= read -r -d '' text < "$1"
  printf '%s' "$text"
}

# Whether the process folder $1 (/proc/<pid>) has the entry $2 in its environment.
standin_environ_has() {
  local entry
  while IFS= read -r -d '' entry; do
    [[ "$entry" == "$2" ]] && return 0
  done 2>/dev/null < "$1/environ"
  return 1
}

# Prints the scripted output of a tool and exits with its scripted status.
standin_reply() {
  local tool=$1 status=0
  [[ -f "$STANDIN_DIR/$tool.stdout" ]] && standin_print "$STANDIN_DIR/$tool.stdout"
  [[ -f "$STANDIN_DIR/$tool.stderr" ]] && standin_print "$STANDIN_DIR/$tool.stderr" >&2
  [[ -f "$STANDIN_DIR/$tool.exit" ]] && read -r status < "$STANDIN_DIR/$tool.exit"
  exit "${status:-0}"
}
