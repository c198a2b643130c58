#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the programs need; only missing ones.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config ccache clang libclang-rt-14-dev lld
  # the fuzzers: a clang whose front end reads libstdc++ 12's <source_location>
  clang-16 libclang-rt-16-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev jdupes rmlint dbus util-linux xvfb xauth trayer imagemagick fonts-wqy-microhei
  # a FUSE mount for the tests of the root pass (scans treat it like a network share)
  fuse-overlayfs
  # a real sshfs share for a root test, served by sftp-server alone (no SSH server: recommends stay out)
  sshfs openssh-sftp-server
  # a loop-mounted btrfs with a nested subvolume for a root test of the Trash
  btrfs-progs
  # libraries
  qt6-base-dev qt6-svg-dev qt6-pdf-dev libplist-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev
  libxxhash-dev libicu-dev librlottie-dev libsdbus-c++-dev libsystemd-dev libcpp-httplib-dev libpci-dev libexpat1-dev
  # the companion asks the X server whether the active window is fullscreen
  libxcb1-dev
  # the uninstaller's Flatpak fixtures are made, and its applications removed, by flatpak itself
  flatpak
  # scripts/screenshots.sh drives the program through its own controls, beside a stand-in cloud service
  xdotool python3 openssl
  # run time: the updater downloads its package with curl
  curl
  # the Debian package: its shared-library dependencies, launcher check, and what it runs by path
  dpkg-dev file desktop-file-utils pkexec xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "bootstrap: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  # sudo resets the environment: the front end goes on the command line.
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
elif command -v sudo >/dev/null && [[ -t 0 ]]; then
  # sudo asks for the password on the terminal.
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
else
  # No one to ask: name the command, on one line the user can copy.
  install="apt-get install -y --no-install-recommends ${missing[*]}"
  if command -v sudo >/dev/null; then
    line="sudo apt-get update && sudo $install"
  else
    line="su -c 'apt-get update && $install'"
  fi
  echo "bootstrap: these packages are missing and installing them needs root; run this, then start again:" >&2
  echo "  $line" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
