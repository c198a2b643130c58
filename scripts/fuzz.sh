#!/usr/bin/env bash
# Builds the fuzzers (cloud reply, EDID reader) with clang (libFuzzer + AddressSanitizer + UBSan) in
# build-fuzz/ and runs each for the given number of seconds (default 60). Not part of ctest.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=$top/build-fuzz
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: $0 [seconds]" >&2
  exit 2
fi

export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true
# The shared libraries the decoder calls into, built plainly (their sanitizer would clash with clang's).
cmake -S . -B "$out/deps" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKXP_SANITIZE=OFF -DKXP_BUILD_TESTS=OFF >/dev/null
mkdir -p "$out"
if ! cmake --build "$out/deps" --target PLPlatform PLLib >"$out/deps-build.log" 2>&1; then
  tail -n 40 "$out/deps-build.log" >&2
  exit 1
fi

# The decoder and the models, instrumented.
sources=(
  fuzz/CloudReplyFuzzer.cpp
  KXPelorin/CoreServices/CloudConfig/PLCloudConfigReply.cpp
  KXPelorin/CoreServices/CloudConfig/PLConfigText.cpp
  KXPelorin/CoreServices/CloudConfig/PLBasePopConfig.cpp
  KXPelorin/CoreServices/CloudConfig/PLMainConfig.cpp
  KXPelorin/CoreServices/CloudConfig/PLUpdateConfig.cpp
  PLLib/Utility/PLBase64.cpp
)
libs=$(find "$out/deps" -name 'libPLPlatform.so' -printf '%h\n' | head -n1)
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$top" "${sources[@]}" \
  -L"$libs" -Wl,-rpath,"$libs" -lPLLib -lPLPlatform \
  -o "$out/CloudReplyFuzzer"

# New inputs go to the working corpus; the seeds in fuzz/corpus stay as they are.
mkdir -p "$out/corpus/cloud-reply" "$out/artifacts"
"$out/CloudReplyFuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$out/artifacts/" "$out/corpus/cloud-reply" "$top/fuzz/corpus/cloud-reply"

# The EDID reader of the profiler program, with the text cleaning its output goes through.
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$top" fuzz/EdidFuzzer.cpp Platform/SystemProfilerEdid.cpp Platform/SystemProfilerText.cpp \
  -o "$out/EdidFuzzer"
mkdir -p "$out/corpus/edid"
"$out/EdidFuzzer" -max_total_time="$seconds" -max_len=1024 -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$out/artifacts/" "$out/corpus/edid" "$top/fuzz/corpus/edid"
