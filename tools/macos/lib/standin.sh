# Shared by the stand-ins of the macOS tools. Each stand-in records how it was
# called and answers from files that a test scripts in VELMORANT_STANDIN_DIR:
#   calls.log          one line per call: tool and arguments, tab-separated,
#                      with "\\", "\t" and "\n" escaped (standard input is never recorded)
#   <tool>.stdout      printed on standard output
#   <tool>.stderr      printed on standard error
#   <tool>.exit        the exit status (default 0)

# Without VELMORANT_STANDIN_DIR a stand-in refuses to run (status 125): a
# shared fallback folder could be prepared by another user of the machine.
if [[ -z "${VELMORANT_STANDIN_DIR-}" || ! -d "${VELMORANT_STANDIN_DIR}" ]]; then
  echo "${0##*/} (stand-in): VELMORANT_STANDIN_DIR must name an existing folder" >&2
  exit 125
fi

standin_dir() {
  printf '%s' "$VELMORANT_STANDIN_DIR"
}

# The folder of the stand-ins themselves.
standin_bin() {
  printf '%s' "$(cd "$(dirname "${BASH_SOURCE[0]}")/../bin" && pwd)"
}

standin_escape() {
  local s=$1
  s=${s//\\/\\\\}
  s=${s//$'\t'/\\t}
  s=${s//$'\n'/\\n}
  printf '%s' "$s"
}

standin_record() {
  local dir line arg
  dir=$(standin_dir)
  line=$(standin_escape "$1")
  shift
  for arg in "$@"; do
    line+=$'\t'$(standin_escape "$arg")
  done
  printf '%s\n' "$line" >> "$dir/calls.log"
}

# Prints the scripted output of a tool and exits with its scripted status.
standin_reply() {
  local dir tool=$1 status=0
  dir=$(standin_dir)
  [[ -f "$dir/$tool.stdout" ]] && cat "$dir/$tool.stdout"
  [[ -f "$dir/$tool.stderr" ]] && cat "$dir/$tool.stderr" >&2
  [[ -f "$dir/$tool.exit" ]] && status=$(<"$dir/$tool.exit")
  exit "$status"
}
