#!/usr/bin/env bash
# scripts/test.sh started by root, over stand-ins for the install, the build and ctest: a checkout
# that uid 65534 cannot reach (under a 0700 home) stops the run before the build, naming the folder
# that blocks, also when a link on the way to it cannot be followed or leads behind such a folder;
# a checkout every user can reach goes on to build and test. Needs root.
#   root-run-reach.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: root-run-reach.sh SOURCE_DIR}
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: scripts/test.sh takes this path only for root"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kxp-root-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# cmake records that it ran and leaves a test binary where the build would; ctest passes.
stubs=$work/bin
mkdir -p "$stubs"
cat >"$stubs/cmake" <<'EOF'
#!/bin/sh
echo "$*" >>"$KXP_WORK/cmake-calls"
if [ "$1" = --build ]; then
  mkdir -p "$2/tests" && printf '#!/bin/sh\n' >"$2/tests/SomeTests" && chmod 0755 "$2/tests/SomeTests"
fi
EOF
printf '#!/bin/sh\nexit 0\n' >"$stubs/ctest"
chmod 0755 "$work" "$stubs" "$stubs"/*

checkout() {  # checkout DIR: a copy of the script there, with an install step that does nothing
  mkdir -p "$1/scripts"
  cp "$source_dir/scripts/test.sh" "$1/scripts/test.sh"
  printf '#!/usr/bin/env bash\n' >"$1/scripts/bootstrap.sh"
}
run() {  # run DIR: the script's status, its output in $work/out
  rm -f "$work/cmake-calls"
  env PATH="$stubs:$PATH" KXP_WORK="$work" timeout 120 bash "$1/scripts/test.sh" </dev/null >"$work/out" 2>&1
}

# A home as Debian 12 makes it: only its owner may search it.
home=$work/home
mkdir -m 0700 "$home"
checkout "$home/src/kxp"
chmod 0755 "$home/src" "$home/src/kxp"
run "$home/src/kxp" && fail "under a 0700 home the run passed"
[[ -e $work/cmake-calls ]] && fail "under a 0700 home the run built before it found out: $(cat "$work/cmake-calls")"
grep -q "uid 65534 cannot search $home[:,; ]" "$work/out" ||
  fail "under a 0700 home the message does not name it: $(tail -n 3 "$work/out")"

# The same checkout once every user may search the home.
chmod 0755 "$home"
run "$home/src/kxp" || fail "in a reachable checkout the run failed: $(tail -n 3 "$work/out")"
grep -q -- '--build' "$work/cmake-calls" 2>/dev/null || fail "in a reachable checkout the run did not build"

# A checkout every user can reach, run through a link in a folder only its owner may search: the
# build and the tests would go through the link, so that path is the one judged. The suggested
# command can be pasted as it is, space and all.
mkdir -p "$work/open"
checkout "$work/open/kxp"
chmod 0755 "$work/open" "$work/open/kxp"
private="$work/private dir"
mkdir -m 0700 "$private"
ln -s "$work/open/kxp" "$private/kxp"
run "$private/kxp" && fail "through a link uid 65534 cannot follow the run passed"
[[ -e $work/cmake-calls ]] && fail "through a link uid 65534 cannot follow the run built before it found out"
grep -qF "uid 65534 cannot search $private," "$work/out" ||
  fail "through a link uid 65534 cannot follow the message does not name its folder: $(tail -n 3 "$work/out")"
grep -qF "(chmod o+x '$private')" "$work/out" ||
  fail "the suggested chmod cannot be pasted: $(tail -n 3 "$work/out")"

# A checkout reached through a link whose target lies behind a folder only its owner may search:
# chmod on the link would change its target, which does not block, so the folder that does is named.
mkdir -m 0700 "$work/locked dir"
checkout "$work/locked dir/src/kxp"
chmod 0755 "$work/locked dir/src" "$work/locked dir/src/kxp"
mkdir -p "$work/links"
chmod 0755 "$work/links"
ln -s "../locked dir/src" "$work/links/src"
run "$work/links/src/kxp" && fail "through a link to a folder uid 65534 cannot reach the run passed"
[[ -e $work/cmake-calls ]] && fail "through a link to a folder uid 65534 cannot reach the run built before it found out"
locked="$(cd "$work" && pwd -P)/locked dir"
grep -qF "uid 65534 cannot search $locked," "$work/out" ||
  fail "through a link to a folder uid 65534 cannot reach the message does not name the folder that blocks: $(tail -n 3 "$work/out")"
grep -qF "(chmod o+x '$locked')" "$work/out" ||
  fail "through a link to a folder uid 65534 cannot reach the suggested chmod is not on the folder that blocks: $(tail -n 3 "$work/out")"

((failures == 0)) || exit 1
echo "passed"
