#!/usr/bin/env bash
# Configures the one Release build in build-release/ that the package, the pictures and the
# benchmarks share (the tests' helper programs are configured too, and built only when asked
# for); extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKXP_SANITIZE=OFF -DKXP_BUILD_TESTS=ON "$@" >/dev/null
