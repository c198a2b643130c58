#!/usr/bin/env bash
# .ci/run and scripts/test.sh started by a user who is not root, over stand-ins for every build,
# test and package step: with CI set, the package check and the root pass that could not run fail
# the run; without it they are reported as skipped and the run passes.
#   skipped-root-steps.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: skipped-root-steps.sh SOURCE_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/kxp-ci-steps-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A copy of the two scripts with every step they start replaced by one that succeeds.
tree=$work/tree stubs=$work/bin
mkdir -p "$stubs"
source "$source_dir/tests/ci/script-copy.sh"
copy_scripts "$source_dir" "$tree"
# Not root, whoever runs the test; the build and ctest succeed at once.
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 && exit 0\nexec /usr/bin/id "$@"\n' >"$stubs/id"
printf '#!/bin/sh\nexit 0\n' >"$stubs/cmake"
printf '#!/bin/sh\nexit 0\n' >"$stubs/ctest"
chmod +x "$stubs"/*

run() {  # run CI-VALUE SCRIPT: its status, its output in $work/out
  local ci=$1 script=$2
  if [[ -n $ci ]]; then
    env -u KXP_CI_REMARK -u KXP_CI_FAILURES PATH="$stubs:$PATH" CI="$ci" bash "$tree/$script" >"$work/out" 2>&1
  else
    env -u CI -u KXP_CI_REMARK -u KXP_CI_FAILURES PATH="$stubs:$PATH" bash "$tree/$script" >"$work/out" 2>&1
  fi
}

run true .ci/run && fail "with CI set, .ci/run passed without the package check and the root pass"
grep -q 'ci: FAILED: tests check-package$' "$work/out" || fail "with CI set, .ci/run names the wrong steps: $(tail -n 3 "$work/out")"
grep -q 'SKIPPED' "$work/out" && fail "with CI set, .ci/run still says SKIPPED"

run true scripts/test.sh && fail "with CI set, scripts/test.sh passed without its root pass"
grep -q 'the root pass did not run' "$work/out" || fail "with CI set, scripts/test.sh does not say why it failed"

run "" .ci/run || fail "without CI, .ci/run failed: $(tail -n 3 "$work/out")"
grep -q 'ci: SKIPPED the package check' "$work/out" || fail "without CI, .ci/run does not say it skipped the package check"

run "" scripts/test.sh || fail "without CI, scripts/test.sh failed: $(tail -n 3 "$work/out")"

((failures == 0)) || exit 1
echo "passed"
