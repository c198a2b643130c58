#!/usr/bin/env bash
# Builds every libFuzzer target of fuzz/ with clang in build-fuzz/ (the libraries they use are
# instrumented too: libFuzzer coverage, AddressSanitizer with leak checks, UBSan) and runs each
# for the given number of seconds (default 60) from its seed corpus fuzz/corpus/<name>/, one per
# processor side by side. A crash, a leak or an input that runs longer than 10 s fails the run;
# the input is left in build-fuzz/artifacts/<name>/ and belongs in fuzz/regressions/<name>/ with a
# test that feeds it to the parser. Not part of ctest.
#   scripts/fuzz.sh [seconds] [name…]
#   scripts/fuzz.sh --build-only      builds them and runs none
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=$top/build-fuzz
build_only=
if [[ ${1:-} == --build-only ]]; then build_only=1; shift; fi
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: $0 [seconds] [name…]" >&2
  exit 2
fi
shift || true

# Target and corpus name, one pair a line.
targets=(
  "CloudReplyFuzzer cloud-reply"
  "EdidFuzzer edid"
  "PropertyListFuzzer property-list"
  "DesktopEntryFuzzer desktop-entry"
  "TrashInfoFuzzer trash-info"
  "FlatpakKeyFileFuzzer flatpak-key-file"
  "MetainfoFuzzer metainfo"
  "OsReleaseFuzzer os-release"
  "RuleFileFuzzer rule-file"
)

bash scripts/bootstrap.sh

export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true
# Line tables are all a report needs: full debug information only slows the instrumented build.
flags="-gline-tables-only -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
mkdir -p "$out"
if ! CC=clang-16 CXX=clang++-16 cmake -S . -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE= \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DKXP_SANITIZE=OFF -DKXP_BUILD_TESTS=OFF -DKXP_BUILD_FUZZ=ON >"$out/configure.log" 2>&1; then
  tail -n 40 "$out/configure.log" >&2
  exit 1
fi
if ! cmake --build "$out/cmake" --target fuzzers -j"$(nproc)" >"$out/build.log" 2>&1; then
  grep -E 'error|FAILED' "$out/build.log" | head -n 40 >&2
  exit 1
fi
if [[ -n $build_only ]]; then exit 0; fi

# The fuzzers that read their input from a file write one per input: in memory, not on a disk that
# other work keeps busy.
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One fuzzer a processor, side by side; each leaves its summary line and its status beside its log.
run_one() {
  local target=$1 name=$2
  local corpus=$out/corpus/$name artifacts=$out/artifacts/$name started=$SECONDS status=0
  # New inputs go to the working corpus; the seeds in fuzz/corpus stay as they are.
  mkdir -p "$corpus" "$artifacts"
  # -timeout bounds one input; the outer bound only stops a fuzzer that never starts or never ends.
  timeout --kill-after=30 $((seconds * 3 + 120)) "$out/cmake/fuzzers/$target" -max_total_time="$seconds" -max_len=65536 \
    -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 -artifact_prefix="$artifacts/" "$corpus" "$top/fuzz/corpus/$name" \
    >"$out/$name.log" 2>&1 || status=$?
  if ((status == 0)); then
    echo "fuzz: $name: $(grep -Eo 'Done [0-9]+ runs' "$out/$name.log" | tail -n 1 || true) in $((SECONDS - started)) s" >"$out/$name.result"
  else
    {
      echo "fuzz: $name FAILED; the input is in $artifacts/ (keep it in fuzz/regressions/$name/ with a test):"
      grep -E 'ERROR|SUMMARY|#[0-9]|Test unit written|==[0-9]+==' "$out/$name.log" | tail -n 30 || true
    } >"$out/$name.result"
  fi
  echo "$status" >"$out/$name.status"
}

slots=$(nproc)
chosen=()
for pair in "${targets[@]}"; do
  target=${pair% *} name=${pair#* }
  if (($# > 0)) && [[ " $* " != *" $name "* && " $* " != *" $target "* ]]; then continue; fi
  chosen+=("$name")
  rm -f "$out/$name.status" "$out/$name.result"
  while (($(jobs -rp | wc -l) >= slots)); do wait -n || true; done
  run_one "$target" "$name" &
done
wait
status=0
for name in "${chosen[@]}"; do
  if [[ $(cat "$out/$name.status" 2>/dev/null) == 0 ]]; then
    cat "$out/$name.result"
  else
    status=1
    cat "$out/$name.result" >&2 2>/dev/null || echo "fuzz: $name FAILED without a result" >&2
  fi
done
exit $status
