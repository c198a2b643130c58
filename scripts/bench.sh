#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; extra arguments go to every benchmark binary
# (for example --benchmark_filter=ThisMachine). `--build-only` builds them and runs none (CI keeps
# them compiling; their figures come from runs on a quiet machine).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build-release
build_only=
if [[ ${1:-} == --build-only ]]; then build_only=1; shift; fi

bash scripts/bootstrap.sh

# A Release tree with the benchmarks takes about 1 GB; the synthetic hosts a few MB of TMPDIR.
# The duplicate finders' tree (KXP_BENCH_DUP_MIB, default 2560 MiB) goes beside the benchmarks.
dup_tree_mib=${KXP_BENCH_DUP_MIB:-2560}
need_build_kb=$((2 * 1024 * 1024 + (dup_tree_mib + 512) * 1024))
need_tmp_kb=$((64 * 1024))
free_kb() { df -Pk "$1" | awk 'NR == 2 { print $4 }'; }
mkdir -p "$build"
tmp=${TMPDIR:-/tmp}
if [[ -z $build_only ]] && (( $(free_kb "$build") < need_build_kb )); then
  echo "bench: less than $((need_build_kb / 1024)) MB free for $build" >&2
  exit 1
fi
if (( $(free_kb "$tmp") < need_tmp_kb )); then
  echo "bench: less than $((need_tmp_kb / 1024)) MB free in $tmp" >&2
  exit 1
fi

export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true
bash scripts/release-build.sh -DKXP_BUILD_BENCH=ON
cmake --build "$build" --target kxp-benchmarks -j"$(nproc)"
if [[ -n $build_only ]]; then exit 0; fi

# Trees of an interrupted run.
rm -rf "$build"/bench/dup-tree-* "$build"/bench/dup-run-* "$build"/bench/large-tree-* "$build"/bench/large-page-*

echo "bench: $(nproc) processors, $(uname -r), $(ls /proc | grep -c '^[0-9]*$') processes running"
status=0
for binary in "$build"/bench/kxp-bench-*; do
  # Beside the benchmarks lie the build's own folders (AUTOMOC's kxp-bench-…_autogen).
  [[ -f "$binary" && -x "$binary" ]] || continue
  echo "== $(basename "$binary")"
  "$binary" --benchmark_counters_tabular=true "$@" || status=$?
done
exit $status
