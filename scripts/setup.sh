#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3 ccache
  qt6-base-dev qt6-serialport-dev libvterm-dev libisal-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  lrzsz gkermit ckermit socat dbus libglib2.0-bin xvfb xauth xdotool picocom minicom tmux
  libqt6svg6 scdoc man-db desktop-file-utils dpkg-dev file
  clang libclang-rt-14-dev clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
