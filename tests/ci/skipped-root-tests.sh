#!/usr/bin/env bash
# scripts/test.sh and .ci/run started by root over a small GoogleTest project of their own, built and
# run for real (its tests are found and run by ctest as the suite's are): under CI a test of the root
# pass that skips fails the run, naming it and its reason, unless tests/skipped-by-design.txt lists
# it with that very reason; without CI it is named and the run passes. Every pass's count of skipped
# tests reaches the closing table of .ci/run, and each failed test is named, with its words of the
# failure, just before it. Needs root.
#   skipped-root-tests.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: skipped-root-tests.sh SOURCE_DIR}
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: scripts/test.sh runs a root pass only for root"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kxp-skips-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The project: the two scripts, every other step a stand-in that succeeds, and tests named as the
# suite's are ("…AsRoot" needs root), discovered as the suite's are.
tree=$work/tree
mkdir -p "$tree/tests"
source "$source_dir/tests/ci/script-copy.sh"
copy_scripts "$source_dir" "$tree"
cat >"$tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(skips CXX)
enable_testing()
include(GoogleTest)
find_package(GTest REQUIRED)
add_executable(SomeTests SomeTests.cpp)
target_link_libraries(SomeTests PRIVATE GTest::gtest_main)
# A real LeakSanitizer report at a skipped test's exit.
target_compile_options(SomeTests PRIVATE -fsanitize=address)
target_link_options(SomeTests PRIVATE -fsanitize=address)
set_target_properties(SomeTests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
gtest_discover_tests(SomeTests DISCOVERY_MODE PRE_TEST TEST_FILTER "-*AsRoot.*")
gtest_discover_tests(SomeTests DISCOVERY_MODE PRE_TEST TEST_FILTER "*AsRoot.*" PROPERTIES LABELS root)
CMAKE
cat >"$tree/SomeTests.cpp" <<'CPP'
#include <gtest/gtest.h>
#include <cstdlib>
#include <unistd.h>

TEST(Share, IsRead) {}
TEST(Share, NeedsRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
}
TEST(Child, Side) { GTEST_SKIP() << "runs only as the child of another test"; }
TEST(Share, IsLeftAsFound) {
    if (std::getenv("KXP_LEAK")) {
        char* volatile leaked = new char[64];
        leaked = nullptr;
        GTEST_SKIP() << "the share is gone";
    }
}
TEST(Share, KeepsItsCopy) {
    if (std::getenv("KXP_FAIL")) ADD_FAILURE() << "the copy on the share differs";
}
TEST(ShareAsRoot, IsMounted) {
    if (std::getenv("KXP_NO_FUSE")) GTEST_SKIP() << "/dev/fuse is missing: this machine has no FUSE";
}
TEST(ChildAsRoot, Side) { GTEST_SKIP() << "runs only as the child of another test"; }
class ValueAsRoot : public testing::TestWithParam<int> {};
TEST_P(ValueAsRoot, ChildSide) { GTEST_SKIP() << "runs only as the child of another test"; }
INSTANTIATE_TEST_SUITE_P(One, ValueAsRoot, testing::Values(1));
CPP
by_design() {  # by_design REASON: the list, its root tests skipping for REASON
  printf '# by design\nChildAsRoot.Side %s\nOne/ValueAsRoot.ChildSide/0 %s\n' "$1" "$1" >"$tree/tests/skipped-by-design.txt"
}
by_design "runs only as the child of another test"

run() {  # run CI-VALUE NO-FUSE 'SCRIPT [ARG...]' [LEAK [FAIL]]: its status, its output in $work/out, the remark in $work/remark
  local ci=$1 no_fuse=$2 script=$3 leak=${4:-} fails=${5:-} words
  read -ra words <<<"$script"
  local env=(env -u CI -u KXP_NO_FUSE -u KXP_CI_REMARK -u KXP_CI_FAILURES -u KXP_LEAK -u KXP_FAIL)
  [[ -n $ci ]] && env+=(CI="$ci")
  [[ -n $no_fuse ]] && env+=(KXP_NO_FUSE=1)
  [[ -n $leak ]] && env+=(KXP_LEAK=1)
  [[ -n $fails ]] && env+=(KXP_FAIL=1)
  : >"$work/remark"
  "${env[@]}" KXP_CI_REMARK="$work/remark" timeout 600 bash "$tree/${words[0]}" "${words[@]:1}" </dev/null >"$work/out" 2>&1
}

# Every fixture made: only the listed tests skip in the root pass.
run true "" scripts/test.sh || fail "under CI with only listed skips the run failed: $(tail -n 5 "$work/out")"
grep -qx "skipped: 2 unprivileged, 2 root" "$work/remark" ||
  fail "the skip counts are wrong: '$(cat "$work/remark")': $(grep 'skipped' "$work/out")"

# A mount that could not be made: the run fails under CI, naming the test and its reason.
run true 1 scripts/test.sh && fail "under CI a root test that could not mount skipped and the run passed"
grep -q "ShareAsRoot.IsMounted skipped in the root pass: /dev/fuse is missing: this machine has no FUSE$" "$work/out" ||
  fail "the failing skip is not named with its reason: $(grep 'test:' "$work/out")"
grep -q "ChildAsRoot.Side skipped" "$work/out" && fail "a listed skip was named as failing"
grep -qx "skipped: 2 unprivileged, 3 root" "$work/remark" || fail "the skip counts are wrong: '$(cat "$work/remark")'"

# Without CI the same skip is named and the run passes.
run "" 1 scripts/test.sh || fail "without CI a skipped root test failed the run: $(tail -n 5 "$work/out")"
grep -q "ShareAsRoot.IsMounted skipped in the root pass: /dev/fuse is missing" "$work/out" ||
  fail "without CI the skip is not named: $(grep 'test:' "$work/out")"

# A listed test that skips for a reason other than its listed one is no skip by design.
by_design "runs only as a child"
run true "" scripts/test.sh && fail "under CI a listed test skipping for another reason passed"
grep -q "ChildAsRoot.Side skipped in the root pass: runs only as the child of another test$" "$work/out" ||
  fail "the listed test skipping for another reason is not named: $(grep 'test:' "$work/out")"
grep -q "One/ValueAsRoot.ChildSide/0 skipped in the root pass: runs only as the child of another test$" "$work/out" ||
  fail "the parametrized test skipping for another reason is not named: $(grep 'test:' "$work/out")"
by_design "runs only as the child of another test"

# A sanitizer's report after a skip fails the pass, with or without CI, though ctest counts a skip.
run "" "" scripts/test.sh 1 && fail "a test that skipped and then leaked passed the run"
grep -q "Share.IsLeftAsFound skipped in the unprivileged pass, then a sanitizer reported an error" "$work/out" ||
  fail "the skipped test with a sanitizer's report is not named: $(grep 'test:' "$work/out")"

# The whole CI run: each pass's count in its line of the closing table. Its ThreadSanitizer tree is
# built first at the normal priority: .ci/run builds it at the lowest, which a loaded machine may
# starve past the test's bound.
run "" "" "scripts/test.sh --tsan --build-only" || fail "the ThreadSanitizer tree did not build: $(tail -n 5 "$work/out")"
run true "" .ci/run || fail "under CI with only listed skips .ci/run failed: $(tail -n 12 "$work/out")"
grep -Eq '^ci: tests +[0-9]+ s  skipped: 2 unprivileged, 2 root$' "$work/out" ||
  fail "the closing table shows no skips of the tests step: $(grep '^ci:' "$work/out")"
grep -Eq '^ci: tsan +[0-9]+ s  skipped: 2 unprivileged$' "$work/out" ||
  fail "the closing table shows no skips of the tsan step: $(grep '^ci:' "$work/out")"
run true 1 .ci/run && fail "under CI with a root test that could not mount .ci/run passed"
grep -Eq '^ci: tests +[0-9]+ s  FAILED \(1\)  skipped: 2 unprivileged, 3 root$' "$work/out" ||
  fail "the closing table does not show the failing tests step with its skips: $(grep '^ci:' "$work/out")"

# A failed test: the end of the run's output, where the closing table is, names it with its words.
run true "" .ci/run "" 1 && fail "under CI with a failing test .ci/run passed"
closing=$(sed -n '/^== ci: the tests that failed/,$p' "$work/out")
grep -q "^== Share.KeepsItsCopy failed in the unprivileged pass" <<<"$closing" ||
  fail "the end of the run does not name the failed test: $(tail -n 20 "$work/out")"
grep -q "the copy on the share differs" <<<"$closing" ||
  fail "the end of the run does not say why the test failed: $(tail -n 20 "$work/out")"
grep -Eq '^ci: tests +[0-9]+ s  FAILED' <<<"$closing" || fail "the failed tests are not shown before the closing table"
grep -q "Share.IsRead" <<<"$closing" && fail "a test that passed is named among the failed ones"

((failures == 0)) || exit 1
echo "passed"
