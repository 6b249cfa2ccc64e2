#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, only
# those that are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config binutils lld
  qt6-base-dev qt6-base-dev-tools libxcb1-dev qt6-svg-dev qt6-httpserver-dev libqt6sql6-sqlite qt6-qpa-plugins
  qcoro-qt6-dev
  qtkeychain-qt6-dev libsecret-1-0
  libssl-dev openssl zlib1g-dev libsqlite3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  xvfb xauth x11-utils
  xdotool x11-apps trayer
  clang libclang-rt-14-dev llvm
  clang-format-16 clang-tidy-19
  v2ray openconnect ocserv iproute2 strace sudo util-linux curl
  dbus-daemon gnome-keyring
  fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[[ $(id -u) -ne 0 ]] && as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
