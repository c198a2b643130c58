#!/usr/bin/env bash
# Builds the Debian package "kxpelorin" from the Release build in build-release/ (the one the
# pictures share; scripts/release-build.sh) and prints its path.
#   scripts/package.sh [--channel NAME]
# NAME (letters, digits, '_' and '-'; default "home") is the distribution channel that the
# package records when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build-release
channel=home

while [[ $# -gt 0 ]]; do
  case $1 in
    --channel) channel=${2:?--channel needs a name}; shift 2 ;;
    --channel=*) channel=${1#--channel=}; shift ;;
    *) echo "usage: scripts/package.sh [--channel NAME]" >&2; exit 64 ;;
  esac
done
if [[ ! $channel =~ ^[A-Za-z0-9_-]+$ ]]; then
  echo "package: the channel holds letters, digits, '_' and '-' only: '$channel'" >&2
  exit 64
fi

bash scripts/bootstrap.sh

export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true
# Only what this build assembles goes into the package: no file left over from an earlier one.
rm -rf "$build/bundles" "$build/package"
bash scripts/release-build.sh -DKXP_CHANNEL="$channel"
cmake --build "$build" --target bundles -j"$(nproc)"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)

deb=$(find "$build/package" -maxdepth 1 -name 'kxpelorin_*.deb' -print -quit)
[[ -n $deb ]] || { echo "package: cpack made no package" >&2; exit 1; }
echo "$deb"
