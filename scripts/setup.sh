#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the project needs (only those missing), then configures and builds.
#   scripts/setup.sh [build-dir] [extra cmake options...]
# A build without tests (-DDUPLINCA_TESTS=OFF, as scripts/play.sh asks) gets only what building
# and running the game need; any other build gets the test lab's packages as well.
set -euo pipefail
cd "$(dirname "$0")/.."

# Building and running every program, and making the Debian package.
packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev
  libminiupnpc-dev libnatpmp-dev  # the home router asked to forward the waiting game's port
  libnice-dev  # a way through routers that forward nothing: ICE, with its reliable transport
  qt6-qpa-plugins qt6-wayland fonts-liberation  # the window on X11 and on Wayland, in Arial's sizes
  dpkg-dev file git  # scripts/package.sh: Debian's flags, the libraries' scan, the last commit's time
)

# The tests and their labs.
lab_packages=(
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-tidy  # the fuzzers; clang-tidy: the code shape test
  desktop-file-utils appstream lintian man-db groff-base  # the install and package tests
  python3 python3-xlib xvfb xauth xdotool x11-utils
  socat  # the network launcher's tests: socat on the other end
  nftables vde2  # the network launcher's lab: loss (nftables), delay and jitter (vde2's wirefilter)
  avahi-daemon dbus-daemon iproute2  # the discovery test: its own buses and Avahi in network namespaces
  at-spi2-core  # the screen reader's tests: an accessibility bus (with dbus-daemon's session bus)
  orca speech-dispatcher python3-pyatspi  # and Orca itself, speaking to nothing, its tree read by pyatspi
  weston xwayland  # the Wayland test: a headless weston, XWayland
  miniupnpd-nftables miniupnpc natpmp-utils  # the router lab: a router (no service of its own) and tools
  coturn  # the ICE lab: a STUN and TURN server in its internet
  qt6-gtk-platformtheme  # the look's test: a GNOME desktop's theme, dark Adwaita included (GTK 3 has it)
)

build=${1:-build}
shift || true

tests=ON
for option in "$@"; do
  case $option in
    -DDUPLINCA_TESTS=* | -DDUPLINCA_TESTS:BOOL=*) tests=${option#*=} ;;
  esac
done
case ${tests^^} in
  OFF | 0 | NO | FALSE | N | IGNORE) ;;
  *) packages+=("${lab_packages[@]}") ;;
esac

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

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build"
