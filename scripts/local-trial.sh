#!/usr/bin/env bash
# Tries the program on this machine without the vendor's service, from a
# fresh home folder that goes when it ends:
#   - the account service stand-in answers over HTTPS, under a certificate made
#     here, with the encrypted dashboard of tools/account_service/fixtures
#     (any user name and password sign in);
#   - the macOS tools are the stand-ins of tools/macos (nothing on this machine
#     changes); the administrator password is printed below;
#   - the Xray server "Frankfurt" reaches a local V2Ray, so a connection in
#     proxy mode (Settings > Connection mode) carries real traffic through
#     127.0.0.1:10808, and its delay is measured through it (a page of the
#     stand-in). Other servers start stand-in engines that carry none.
#
#   scripts/local-trial.sh
#   xvfb-run -a -s '-screen 0 1440x900x24' scripts/local-trial.sh   (without a desktop)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORANT_BUILD_TESTS=OFF -DVELMORANT_TEST_HOOKS=ON >/dev/null
cmake --build build-release -j "$(nproc)"

trial=$(mktemp -d "${TMPDIR:-/tmp}/velmorant-trial.XXXXXX")
children=()
finish() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$trial"
}
trap finish EXIT

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 7 -subj /CN=localhost \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout "$trial/key.pem" -out "$trial/cert.pem" 2>/dev/null

build-release/bin/velmorant-account-standin "$trial/cert.pem" "$trial/key.pem" >"$trial/service.log" &
children+=($!)
for _ in $(seq 100); do [[ -s "$trial/service.log" ]] && break; sleep 0.1; done
port=$(sed -n '1s/^listening on .*://p' "$trial/service.log")
[[ "$port" =~ ^[0-9]+$ ]] || { echo "the account service stand-in did not start" >&2; exit 1; }
for _ in $(seq 100); do grep -q '^probe on ' "$trial/service.log" && break; sleep 0.1; done
probe=$(sed -n 's/^probe on //p' "$trial/service.log")
# Its record of every call, shown as it comes.
tail --pid=$$ -n +3 -f "$trial/service.log" | sed -u 's/^/account service: /' &

# The far end of "Frankfurt": the user and port of its link in the fixture.
cat >"$trial/far-end.json" <<'EOF'
{"log": {"loglevel": "warning"},
 "inbounds": [{"listen": "127.0.0.1", "port": 10086, "protocol": "vmess",
               "settings": {"clients": [{"id": "5f3c1a2e-8d4b-4e6f-9a7c-2b1d0e3f4a5b", "alterId": 0}]}}],
 "outbounds": [{"protocol": "freedom"}]}
EOF
/usr/bin/v2ray -config "$trial/far-end.json" >"$trial/far-end.log" 2>&1 &
children+=($!)

mkdir -p "$trial/tools" "$trial/home"
password=velmorant
printf '%s' "$password" >"$trial/tools/sudo.password"
printf 'v2ray\n' >"$trial/tools/xray.script" # the xray stand-in runs its configuration on Debian's V2Ray
# The Xray delay test fetches this page through the server's far end.
printf '%s\n' "$probe" >"$trial/tools/xray.probe"

echo "Account service stand-in: https://localhost:$port"
echo "Administrator password: $password"
HOME="$trial/home" XDG_DATA_HOME="$trial/home/data" \
  VELMORANT_STANDIN_DIR="$trial/tools" \
  VELMORANT_API_HOSTS="localhost:$port,localhost:$port,localhost:$port" \
  VELMORANT_API_CA_FILE="$trial/cert.pem" \
  VELMORANT_REMOTE_HOST_URL="https://localhost:$port/files/api-host" \
  ./run.sh "$@"
