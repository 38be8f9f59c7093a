#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the project needs (only those missing), then configures and builds.
#   scripts/setup.sh [build-dir] [extra cmake options...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-qpa-plugins libgl-dev
  libgtest-dev libgmock-dev
  fonts-liberation
  clang libclang-rt-14-dev clang-tidy  # clang-tidy: the code shape test
  dpkg-dev file desktop-file-utils appstream lintian man-db groff-base git
  python3 python3-xlib xvfb xauth xdotool x11-utils
  socat  # the network launcher's tests: socat on the other end
  nftables vde2  # the network launcher's lab: loss (nftables), delay and jitter (vde2's wirefilter)
  avahi-daemon dbus-daemon iproute2  # the discovery test: its own buses and Avahi in network namespaces
  at-spi2-core  # the screen reader's tests: an accessibility bus (with dbus-daemon's session bus)
  orca speech-dispatcher python3-pyatspi  # and Orca itself, speaking to nothing, its tree read by pyatspi
  qt6-wayland weston xwayland  # the Wayland test: Qt's Wayland plugin, a headless weston, XWayland
  libminiupnpc-dev libnatpmp-dev  # the home router asked to forward the waiting game's port
  miniupnpd-nftables miniupnpc natpmp-utils  # and its test: a router (no service of its own) and tools
  qt6-gtk-platformtheme  # the look's test: a GNOME desktop's theme, dark Adwaita included (GTK 3 has it)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

build=${1:-build}
shift || true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build"
