#!/usr/bin/env bash
# Writes a key-material file for the library: each key text wrapped with
# `openssl enc -aes-256-cbc -md md5` under the super key, base64 twice and cut
# into four pieces. Values come from the environment; unset ones take the
# development values below, which must never ship in a release.
#   make_key_material.sh OUTPUT.json
set -euo pipefail

output=${1:?usage: make_key_material.sh OUTPUT.json}

super_key=${VELMORANT_SUPER_KEY:-development-super-key-not-for-release}
settings_key=${VELMORANT_SETTINGS_KEY:-dev-settings-key-not-for-release}   # 32 bytes
settings_iv=${VELMORANT_SETTINGS_IV:-dev-settings-iv!}                     # 16 bytes
token_key=${VELMORANT_TOKEN_KEY:-dev-token-key-not-for-release-00}         # 32 bytes
token_iv=${VELMORANT_TOKEN_IV:-dev-token-iv-000}                           # 16 bytes
config_pass=${VELMORANT_CONFIG_PASS:-development-engine-config-pass}
box_key=${VELMORANT_APP_CONFIG_BOX_KEY:-Yb3N&kd8RmT2vwXq0Lz5Hc9Fj@7GsA==}

check_length() { # name value allowed-lengths...
  local name=$1 value=$2 length
  length=$(printf '%s' "$value" | wc -c)
  shift 2
  for allowed in "$@"; do [[ $length == "$allowed" ]] && return 0; done
  echo "$name must be $* bytes long, not $length" >&2
  exit 1
}
check_length settings_key "$settings_key" 16 24 32
check_length settings_iv "$settings_iv" 16
check_length token_key "$token_key" 16 24 32
check_length token_iv "$token_iv" 16
check_length box_key "$box_key" 32

# Four pieces of a text, as a JSON array.
pieces() {
  local text=$1 n=${#1} size
  size=$(((n + 3) / 4))
  printf '["%s", "%s", "%s", "%s"]' "${text:0:size}" "${text:size:size}" "${text:2*size:size}" "${text:3*size}"
}

# The super key's pieces carry its base64; the others carry base64 of openssl's base64.
wrapped() {
  local salted
  salted=$(printf '%s' "$1" | SUPER="$super_key" openssl enc -aes-256-cbc -md md5 -a -A -salt -pass env:SUPER 2>/dev/null)
  printf '%s' "$salted" | base64 -w0
}

{
  echo '{'
  echo '  "_note": "Development key material: not for release builds.",'
  echo "  \"getSuperKey\": $(pieces "$(printf '%s' "$super_key" | base64 -w0)"),"
  echo "  \"ENCRYPT_KEY\": $(pieces "$(wrapped "$settings_key")"),"
  echo "  \"ENCRYPT_KEY_IV\": $(pieces "$(wrapped "$settings_iv")"),"
  echo "  \"ENCRYPT_KEY_TOKEN\": $(pieces "$(wrapped "$token_key")"),"
  echo "  \"ENCRYPT_KEY_IV_TOKEN\": $(pieces "$(wrapped "$token_iv")"),"
  echo "  \"ENCRYPT_KEY_CONFIG\": $(pieces "$(wrapped "$config_pass")"),"
  printf '  "appConfigBoxKey": "%s"\n' "$box_key"
  echo '}'
} >"$output"
chmod 0600 "$output" 2>/dev/null || true
