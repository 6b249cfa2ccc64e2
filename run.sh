#!/usr/bin/env bash
# The local trial in one command; usage() says what the user gets, the
# README's "The local trial" what runs behind it. Nothing slow (installing,
# building) happens before the arguments and the display are known to be
# usable: a wrong start is told at once.
set -euo pipefail

# Hints name the command as it was typed, from wherever it was typed (and
# runnable as given: "bash run.sh" is told as ./run.sh).
command=$0
[[ "$command" != */* && -f "$command" ]] && command=./$command
command=$(printf '%q' "$command")

usage() {
  cat <<EOF
Usage: $command [--service]

Starts Velmorant, the desktop VPN client, in a local trial: a stand-in of the
account service (any user name and password sign in), stand-ins of the system
tools it runs as administrator (nothing on this machine changes; the password
they take is shown at the start) and a local far end for the server
"Frankfurt", which carries real traffic through the SOCKS proxy 127.0.0.1:10808.
Ctrl-C ends it.

The first run installs the Debian packages that are missing (apt-get, under
sudo for an ordinary account) and builds the program in build-release, which
takes some minutes; later runs build what changed.

Options:
  --service    sign in to the vendor's account service instead of the stand-in
  -h, --help   show this text

Environment:
  VELMORANT_RUN_BUILD     a build folder whose program starts as it is:
                          nothing is installed or built
  VELMORANT_RUN_FOLDER    where the run keeps its files, <folder>/<mode> kept
                          between runs (default: .run)
                          (a relative path of either: from the checkout)
  CMAKE_BUILD_PARALLEL_LEVEL  jobs of the build (default: one a core)
  VELMORANT_API_HOSTS, VELMORANT_API_CA_FILE
                          with --service: the service's hosts and the
                          certificate that signs them, in place of the built-in
  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM
                          where the window opens; without a desktop:
                          xvfb-run -a -s '-screen 0 1440x900x24' $command
EOF
}

mode=trial
typed=$command
for argument in "$@"; do
  case "$argument" in
    --service) mode=service ;;
    -h | --help)
      usage
      exit 0
      ;;
    *)
      {
        echo "$command: unknown option $(printf '%q' "$argument")"
        echo
        usage
      } >&2
      exit 2
      ;;
  esac
  typed+=" $argument"
done

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  {
    echo "No display. Run it under a virtual X server instead:"
    echo "  xvfb-run -a -s '-screen 0 1440x900x24' $typed"
  } >&2
  exit 1
fi

cd "$(dirname "${BASH_SOURCE[0]}")"
checkout=$PWD

run=${VELMORANT_RUN_FOLDER:-$checkout/.run}
mkdir -p "$run"
run=$(cd "$run" && pwd)
# One run at a time: the temporary folder and the stand-ins' fixed ports are
# the run's own. Asked before the build, which would rebuild under the running
# program.
exec {lock}>"$run/lock"
if ! flock -n "$lock"; then
  echo "A run from $run is already going; its window stays where it is." >&2
  exit 1
fi

build=${VELMORANT_RUN_BUILD:-}
if [[ -z "$build" ]]; then
  build=build-release
  scripts/install-deps.sh {lock}>&-
  # With the test hooks: the settings below point it at the stand-ins. Sources
  # in batches: a first build takes a fraction of the time.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORANT_BUILD_TESTS=OFF \
    -DVELMORANT_TEST_HOOKS=ON -DVELMORANT_UNITY=ON >/dev/null {lock}>&-
  cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" {lock}>&-
fi
build=$(cd "$build" && pwd)

kept=$run/$mode
tools=$kept/tools
temporary=$run/tmp

# What runs for this folder carries it: the program and what it starts (the
# engines under its stand-in sudo among them) in their environment, the
# stand-ins beside it on their command lines. A killed program leaves its
# engines running; a killed run, the far end (V2Ray's file capabilities drop
# the parent-death signal).
sweep() {
  local signal=$1 proc pid entry found=1 ours
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [[ "$pid" == "$$" ]] && continue
    ours=1
    while IFS= read -r -d '' entry; do
      [[ "$entry" == "VELMORANT_STANDIN_DIR=$run/"* ]] && { ours=0; break; }
    done 2>/dev/null <"$proc/environ"
    if [[ $ours -ne 0 ]]; then
      while IFS= read -r -d '' entry; do
        [[ "$entry" == *"$temporary/"* ]] && { ours=0; break; }
      done 2>/dev/null <"$proc/cmdline"
    fi
    [[ $ours -eq 0 ]] && kill "-$signal" "$pid" 2>/dev/null && found=0
  done
  return $found
}
# Asked to end first, then ended.
end_leftovers() {
  if sweep TERM; then
    for _ in $(seq 20); do sweep 0 || break; sleep 0.1; done
    sweep KILL || true
  fi
}

end_leftovers # of a run that was itself killed
rm -rf "$temporary"
mkdir -p "$kept/home" "$tools" "$temporary"
mkdir -m 700 "$temporary/runtime"

program=""
children=()
finish() {
  trap - INT TERM HUP
  if [[ -n "$program" ]] && kill -0 "$program" 2>/dev/null; then
    kill -TERM "$program" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
  end_leftovers
  rm -rf "$temporary"
}
trap finish EXIT

# Each signal to this script becomes one quit request to the program, which
# runs in a session of its own (so a Ctrl-C reaches it once, from here): the
# first ends it in order, a second at once with the network put back.
forward() {
  if [[ -n "$program" ]]; then
    kill -TERM "$program" 2>/dev/null || true
  else
    exit 130
  fi
}
trap forward INT TERM HUP

# What is started beside the program ends with this script, however this
# script ends; none of it holds the lock.
beside=(setpriv --pdeathsig TERM --)

# The stand-in tools' state and records; the record of calls is this run's.
: >"$tools/calls.log"
password=velmorant
printf '%s' "$password" >"$tools/sudo.password"
: >"$tools/sudo.refusals" # the stand-in sudo notes each refused answer here
printf 'v2ray\n' >"$tools/xray.script" # the xray stand-in runs its configuration on Debian's V2Ray
rm -f "$tools/xray.probe" "$tools/far-ends"
# The OpenConnect stand-in client reports a connection as Debian's does and carries nothing.
printf '%s\n' "out Connected to the server; TLS session established" \
  "out Configured as 198.51.100.7, with SSL connected and DTLS in progress" >"$tools/openconnect.script"

hooks=()
if [[ "$mode" == trial ]]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 7 -subj /CN=localhost \
    -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$temporary/key.pem" -out "$temporary/cert.pem" 2>/dev/null

  "${beside[@]}" "$build/bin/velmorant-account-standin" "$temporary/cert.pem" "$temporary/key.pem" \
    >"$temporary/service.log" {lock}>&- &
  children+=($!)
  for _ in $(seq 100); do grep -q '^probe on ' "$temporary/service.log" && break; sleep 0.1; done
  port=$(sed -n '1s/^listening on .*://p' "$temporary/service.log")
  probe=$(sed -n 's/^probe on //p' "$temporary/service.log")
  [[ "$port" =~ ^[0-9]+$ && -n "$probe" ]] || { echo "the account service stand-in did not start" >&2; exit 1; }
  # The Xray delay test fetches this page through the server's far end.
  printf '%s\n' "$probe" >"$tools/xray.probe"
  # Its record of every call, shown as it comes.
  "${beside[@]}" tail -n +3 -f "$temporary/service.log" > >(sed -u 's/^/account service: /' {lock}>&-) {lock}>&- &
  children+=($!)

  # The far end of "Frankfurt": the user and port of its link in the dashboard.
  # The link names a documentation address, as the client hands no traffic to
  # a port on this machine; the stand-in engines reach the far end here.
  printf '%s\n' '192.0.2.10:10086 127.0.0.1:10086' >"$tools/far-ends"
  cat >"$temporary/far-end.json" <<'EOF'
{"log": {"loglevel": "warning"},
 "inbounds": [{"listen": "127.0.0.1", "port": 10086, "protocol": "vmess",
               "settings": {"clients": [{"id": "5f3c1a2e-8d4b-4e6f-9a7c-2b1d0e3f4a5b", "alterId": 0}]}}],
 "outbounds": [{"protocol": "freedom"}]}
EOF
  "${beside[@]}" /usr/bin/v2ray -config "$temporary/far-end.json" >"$temporary/far-end.log" 2>&1 {lock}>&- &
  children+=($!)
  for _ in $(seq 100); do grep -q 'started' "$temporary/far-end.log" && break; sleep 0.1; done
  if ! grep -q 'started' "$temporary/far-end.log"; then
    echo "The far end of Frankfurt did not start (is port 10086 taken?); the other servers still connect:" >&2
    cat "$temporary/far-end.log" >&2
  fi

  # The first connection the xray stand-in runs on V2Ray (its start is what
  # the program takes for connected) brings, once, a check of the traffic
  # that needs no internet: the page above, through the far end.
  : >"$tools/xray.v2ray.log"
  "${beside[@]}" tail -n 0 -f "$tools/xray.v2ray.log" > >(
    exec {lock}>&-
    grep -q -m 1 'v2ray.com/core: V2Ray .* started' || exit 0
    printf '%s\n' 'Connected. While Frankfurt is, a check that needs no internet answers "ok":' \
      "  curl --socks5-hostname 127.0.0.1:10808 $probe" \
      '(a site on the internet answers only where this machine reaches it)'
  ) {lock}>&- &
  children+=($!)

  hooks=(VELMORANT_API_HOSTS="localhost:$port,localhost:$port,localhost:$port"
    VELMORANT_API_CA_FILE="$temporary/cert.pem"
    VELMORANT_REMOTE_HOST_URL="https://localhost:$port/files/api-host")
fi

# The password dialog says only "Password Required": each answer the stand-in
# sudo refuses brings the reminder here.
"${beside[@]}" tail -n 0 -f "$tools/sudo.refusals" \
  > >(sed -u "s/.*/Refused. The administrator password of this trial is \"$password\"./" {lock}>&-) {lock}>&- &
children+=($!)

home=$kept/home
display=()
# The display's key and socket stay where the desktop keeps them.
if [[ -z "${XAUTHORITY:-}" && -f "${HOME:-}/.Xauthority" ]]; then
  display+=(XAUTHORITY="$HOME/.Xauthority")
fi
if [[ -n "${WAYLAND_DISPLAY:-}" && "$WAYLAND_DISPLAY" != /* && -n "${XDG_RUNTIME_DIR:-}" ]]; then
  display+=(WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
fi

echo
if [[ "$mode" == trial ]]; then
  echo "Velmorant, local trial. Sign in with any user name and password."
  echo "Account service stand-in: https://localhost:$port"
else
  echo "Velmorant, with the vendor's account service."
fi
echo "Administrator password: $password"
echo "Settings and records: $kept (kept; remove it to start afresh)"
echo "To end it: Ctrl-C, or kill $$"
echo

# No session bus: the desktop's secret store would keep this run's password
# and token, and could start services outside this folder.
# The data folder's path is short: the program's instance socket lies in it.
env "${display[@]}" HOME="$home" \
  XDG_CONFIG_HOME="$kept/config" XDG_DATA_HOME="$kept/data" XDG_CACHE_HOME="$kept/cache" \
  XDG_STATE_HOME="$kept/state" XDG_RUNTIME_DIR="$temporary/runtime" TMPDIR="$temporary" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/velmorant-run-has-no-session-bus" \
  VELMORANT_STANDIN_DIR="$tools" \
  VELMORANT_TOOL_DIR="$checkout/tools/macos/bin:/usr/bin:/bin" \
  VELMORANT_ENGINE_FOLDER="$build/lib/assets/macos" \
  VELMORANT_OPENCONNECT="$build/tools/openconnect-standin/openconnect" \
  "${hooks[@]}" \
  setsid setpriv --pdeathsig TERM -- "$build/bin/Velmorant" {lock}>&- &
program=$!

status=0
while true; do
  wait "$program" && status=0 || status=$?
  kill -0 "$program" 2>/dev/null || break # else a signal came: the program is ending
done
program=""
exit "$status"
