#!/usr/bin/env bash
# Installs what is missing, builds with sanitizers and runs every test (as an unprivileged user
# when started as root, so permission failures are real, then the tests that need root as root).
#   scripts/test.sh [--tsan] [--build-only]
# --tsan: the unprivileged suite under ThreadSanitizer instead, in build-tsan/; any report, from a
# test or from a program it starts, fails the run. --build-only: build the tree, run nothing.
# Each pass says how many tests skipped; under CI (CI set) a test of the root pass that skips fails
# the run, unless tests/skipped-by-design.txt lists it.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build
tsan=
build_only=
for arg in "$@"; do
  case $arg in
  --tsan) tsan=1 ;;
  --build-only) build_only=1 ;;
  *) echo "usage: scripts/test.sh [--tsan] [--build-only]" >&2; exit 64 ;;
  esac
done
[[ -n $tsan ]] && build=$top/build-tsan
nobody=65534
# Where .ci/run takes this step's remark from; not passed on to the tests.
remark_file=${KXP_CI_REMARK:-}
# Where .ci/run gathers the failed tests' last words, shown beside its closing table.
failures_file=${KXP_CI_FAILURES:-}
unset KXP_CI_REMARK KXP_CI_FAILURES

# Started as root, the tests run as uid $nobody: find out now, not after a cold sanitizer build,
# whether it can reach the build (a home of mode 0700, as Debian 12 makes them, stops it).
as_nobody() { setpriv --reuid=$nobody --regid=$nobody --clear-groups "$@"; }
# The first folder on the way to $1 that uid $nobody cannot search, by its path without links: the
# one that blocks. A link it cannot follow is judged on the way to where it leads, since a chmod on
# a link changes its target, which may not be what blocks.
blocking() {
  local rest=$1 dir='' part next to hops=${2:-0}
  while [[ -n $rest ]]; do
    part=${rest%%/*}
    if [[ $rest == */* ]]; then rest=${rest#*/}; else rest=; fi
    if [[ -z $part ]]; then continue; fi
    next=$dir/$part
    if ! as_nobody test -x "$next"; then
      if [[ -L $next ]] && ((hops < 40)); then
        to=$(readlink "$next")
        [[ $to == /* ]] || to=$dir/$to
        blocking "$to" $((hops + 1))
        return
      fi
      echo "$next"
      return
    fi
    dir=$(cd "$next" && pwd -P)
  done
  echo "$1"
}
if [[ $(id -u) -eq 0 ]]; then
  # Judged by the path the build and the tests use, links and all.
  target=$top
  [[ -d $build ]] && target=$build
  if ! as_nobody test -x "$target"; then
    blocked=$(blocking "$target")
    quoted="'${blocked//\'/\'\\\'\'}'"
    echo "test: uid $nobody cannot search $blocked, so it cannot reach $target; started as root, the tests run as uid $nobody: let every user search that folder (chmod o+x $quoted) or check out the project in a folder every user can search" >&2
    exit 1
  fi
fi

bash scripts/bootstrap.sh

export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true
t0=$(date +%s)
if [[ -n $tsan ]]; then
  sanitizer=(-DKXP_SANITIZE=OFF -DKXP_SANITIZE_THREAD=ON)
else
  sanitizer=(-DKXP_SANITIZE=ON -DKXP_SANITIZE_THREAD=OFF)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${sanitizer[@]}" -DKXP_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
t1=$(date +%s)
echo "build: $((t1 - t0)) s"
[[ -n $build_only ]] && exit 0

# intercept_tls_get_addr=0: gcc 12's LeakSanitizer misreads dynamic TLS on glibc 2.36 and its
# tracer crashes at exit ("Tracer caught signal 11", a DTLS range that is no address).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
if [[ -f "$top/tests/lsan.supp" ]]; then
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp}
fi

# ThreadSanitizer writes each process's reports to a file of its own, so that a report from a
# program a test started counts too; the run fails when any file holds one.
# ignore_noninstrumented_modules: Qt, QtDBus, libdbus and sdbus-c++ are not instrumented, so the
# hand-overs inside them (posted events, the pool, pending calls) are invisible; without it each
# looks like a race in our code on either side.
# report_thread_leaks=0: a program that quits while one of its threads is held in the file system
# (a share that stopped answering) ends through _exit by design and leaves that thread unjoined,
# which ThreadSanitizer's _exit reports as a leak; that is no race. Test children join their own.
if [[ -n $tsan ]]; then
  reports=$build/tsan-reports
  rm -rf "$reports"
  mkdir -p "$reports"
  chmod 0777 "$reports"
  export TSAN_OPTIONS="suppressions=$top/tests/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=0:report_thread_leaks=0:second_deadlock_stack=1:history_size=4:log_path=$reports/report"
  unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
fi

# Every report file of the ThreadSanitizer pass, printed; fails the run when there is one.
check_tsan_reports() {
  local found
  found=$(grep -l "ThreadSanitizer" "$reports"/report* 2>/dev/null || true)
  if [[ -z $found ]]; then
    echo "tsan: no reports"
    return 0
  fi
  echo "tsan: $(grep -c '^WARNING: ThreadSanitizer' $found | awk -F: '{n += $NF} END {print n}') reports in $(wc -l <<<"$found") processes:" >&2
  for f in $found; do
    echo "== $f" >&2
    cat "$f" >&2
  done
  return 1
}

# Each pass's skipped tests, read from the JUnit file its ctest writes (ctest counts a skip as a
# pass). They are counted; in the root pass each one tests/skipped-by-design.txt does not list is
# named with its reason, and under CI (CI set) fails the run: there it means a real mount, share or
# loop device could not be made, so what the test proves was never tried.
# Each failed test is written with its own words of the failure to $failures_file, when set.
#   count_skips PASS JUNIT ENFORCE
skipped=()
count_skips() {
  local pass=$1 junit=$2 enforce=$3 count
  count=$(python3 - "$junit" "$top/tests/skipped-by-design.txt" "$pass" "$enforce" "${CI:-}" "$failures_file" <<'EOF'
import re, sys
import xml.etree.ElementTree as ET
junit, listing, pass_name, enforce, ci, failures_file = sys.argv[1:]

def say(line):
    print(f"test: {line}", file=sys.stderr)

# The name GoogleTest gives the test, which ctest rewrites for parametrized ones.
def gtest_name(name, output):
    ran = re.search(r"^\[ RUN      \] (\S+)", output, re.M)
    return ran.group(1) if ran else name

# GoogleTest prints "FILE:LINE: Skipped", the message, a blank line, "[  SKIPPED ] NAME"; a script
# that skips says why on its last line.
def reason(output):
    lines = output.splitlines()
    for i in range(len(lines) - 1, -1, -1):
        if lines[i].endswith(": Skipped"):
            words = []
            for line in lines[i + 1:]:
                if line.startswith("[  SKIPPED ]") or (words and not line.strip()):
                    break
                if line.strip():
                    words.append(line.strip())
            return " ".join(words) or "no reason given"
    said = [line.strip() for line in lines if line.strip()]
    return said[-1] if said else "no reason given"

try:
    cases = ET.parse(junit).getroot().iter("testcase")
except (OSError, ET.ParseError):
    say(f"the {pass_name} pass left no results to count its skipped tests in ({junit})")
    print("?")
    sys.exit(0)
# What a failed test said of its failure: GoogleTest's "FILE:LINE: Failure" blocks and any
# sanitizer's first lines; else its last lines (a timeout, a crash).
def failure_words(output):
    lines = output.splitlines()
    picked = []
    for i, line in enumerate(lines):
        if line.endswith(": Failure") or re.match(r"^(==\d+==ERROR: |\S+: runtime error: |WARNING: ThreadSanitizer)", line):
            block = []
            for following in lines[i:i + 12]:
                if block and not following.strip():
                    break
                block.append(following)
            picked.extend(block)
    return (picked or lines[-15:])[:40]

failed = []
skips = []
# ctest takes GoogleTest's "[  SKIPPED ]" line for a skip whatever the process did after it, so a
# sanitizer's report at a skipped test's exit would pass unseen: that fails the pass.
reported = re.compile(r"^(==\d+==ERROR: \w+Sanitizer|\S+: runtime error: |WARNING: ThreadSanitizer)", re.M)
crashed = []
for case in cases:
    failure = case.find("failure")
    if case.get("status") == "fail" or failure is not None:
        output = case.findtext("system-out") or ""
        message = failure.get("message", "") if failure is not None else ""
        failed.append((gtest_name(case.get("name"), output), message, failure_words(output)))
    if case.find("skipped") is not None:
        output = case.findtext("system-out") or ""
        skips.append((gtest_name(case.get("name"), output), reason(output)))
        if reported.search(output):
            crashed.append(skips[-1][0])
for name in crashed:
    say(f"{name} skipped in the {pass_name} pass, then a sanitizer reported an error")
if failures_file and failed:
    with open(failures_file, "a", encoding="utf-8") as f:
        for name, message, words in failed:
            f.write(f"== {name} failed in the {pass_name} pass" + (f" ({message})" if message else "") + "\n")
            f.writelines(f"   {line}\n" for line in words)

by_design = {}
try:
    with open(listing, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                name, _, why = line.partition(" ")
                by_design[name] = why.strip()
except OSError:
    say(f"{listing} cannot be read: no skip counts as one by design")
# A listed test that skips for another reason than its own is no skip by design.
unlisted = [(name, why) for name, why in skips if by_design.get(name) != why]
say(f"skipped in the {pass_name} pass: {len(skips)} ({len(skips) - len(unlisted)} by design)")
if enforce == "1" and unlisted:
    for name, why in unlisted:
        say(f"{name} skipped in the {pass_name} pass: {why}")
    if ci:
        say(f"under CI a test of the {pass_name} pass may skip only by design "
            "(tests/skipped-by-design.txt): make what it needs, or mend the test")
    else:
        say("under CI (CI set) these skips would fail the run")
print(len(skips))
sys.exit(1 if crashed or (enforce == "1" and unlisted and ci) else 0)
EOF
  ) || status=1
  skipped+=("$count $pass")
}

status=0
if [[ $(id -u) -eq 0 ]]; then
  # Discovery writes files into the build folder, which the test user cannot.
  (cd "$build" && ctest -N >/dev/null)
  mkdir -p "$build/test-home" "$build/Testing"
  chown -R $nobody:$nobody "$build/test-home" "$build/Testing"
  fixture=$build/test-fixtures/root-owned
  rm -rf "$fixture"
  mkdir -p "$fixture/locked"
  echo "readable" > "$fixture/locked/file"
  echo "secret" > "$fixture/locked/secret"
  chown -R root:root "$build/test-fixtures"
  chmod 0755 "$build/test-fixtures" "$fixture" "$fixture/locked"
  chmod 0644 "$fixture/locked/file"
  chmod 0600 "$fixture/locked/secret"
  probe=$(find "$build/tests" -maxdepth 1 -type f -perm -u+x | head -n 1)
  if [[ -z "$probe" ]] || ! as_nobody test -x "$probe"; then
    echo "test: uid $nobody cannot reach the test binaries under $build; check out the project where every folder above it is searchable by others" >&2
    exit 1
  fi
  rm -f "$build/Testing/unprivileged.xml" "$build/Testing/root.xml"
  (cd "$build" && HOME=$build/test-home as_nobody \
    ctest -j"$(nproc)" -LE root --output-on-failure --no-tests=error \
    --output-junit "$build/Testing/unprivileged.xml") || status=$?
  count_skips unprivileged "$build/Testing/unprivileged.xml" 0
  if [[ -n $tsan ]]; then
    check_tsan_reports || status=1
  else
    # Then the tests that need root (label "root": suites named …AsRoot), as root, in a mount
    # namespace of their own so that nothing they mount outlives them.
    echo "test: root pass"
    (cd "$build" && HOME=$build/test-home unshare --mount --propagation private \
      ctest -j"$(nproc)" -L root --output-on-failure --no-tests=error \
      --output-junit "$build/Testing/root.xml") || status=$?
    count_skips root "$build/Testing/root.xml" 1
  fi
elif [[ -n $tsan ]]; then
  mkdir -p "$build/test-home" "$build/Testing"
  rm -f "$build/Testing/unprivileged.xml"
  (cd "$build" && HOME=$build/test-home ctest -j"$(nproc)" -LE root --output-on-failure --no-tests=error \
    --output-junit "$build/Testing/unprivileged.xml") || status=$?
  count_skips unprivileged "$build/Testing/unprivileged.xml" 0
  check_tsan_reports || status=1
else
  # The tests labelled "root" run too, and skip, saying why.
  mkdir -p "$build/test-home" "$build/Testing"
  rm -f "$build/Testing/unprivileged.xml"
  (cd "$build" && HOME=$build/test-home ctest -j"$(nproc)" --output-on-failure --no-tests=error \
    --output-junit "$build/Testing/unprivileged.xml") || status=$?
  count_skips unprivileged "$build/Testing/unprivileged.xml" 0
  # On a CI machine (CI set) a root pass that did not run fails the run.
  if [[ -n ${CI:-} ]]; then
    echo "test: the root pass did not run: it needs root" >&2
    status=1
  fi
fi
t2=$(date +%s)
echo "tests: $((t2 - t1)) s"
# .ci/run shows each pass's skipped tests in its closing table.
if [[ -n $remark_file && ${#skipped[@]} -gt 0 ]]; then
  remark=$(IFS=,; echo "${skipped[*]}")
  echo "skipped: ${remark//,/, }" >"$remark_file"
fi
exit $status
