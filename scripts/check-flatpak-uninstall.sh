#!/usr/bin/env bash
# Runs the uninstaller's Flatpak removal against the real flatpak (not a ctest test: it needs the
# flatpak program and takes a while). Builds a user installation like the test fixtures, with
# whole repositories, in a temporary folder, uninstalls two of its applications through our own
# code, and checks with flatpak itself what is left. Usage: check-flatpak-uninstall.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${1:-$top/build}
checker=$build/tests/kxp-flatpak-uninstall-check
if ! command -v flatpak >/dev/null; then
  echo "check-flatpak-uninstall: flatpak is not installed; nothing checked"
  exit 0
fi
[[ -x $checker ]] || { echo "check-flatpak-uninstall: build $checker first (a test build)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
KEEP_OBJECTS=1 tests/KXPelorin/CoreServices/Uninstaller/fixtures/make-flatpak-fixtures.sh "$work/made" >/dev/null
mkdir -p "$work/home/.local/share" "$work/root" "$work/runtime"
mv "$work/made/user" "$work/home/.local/share/flatpak"
unset FLATPAK_USER_DIR FLATPAK_SYSTEM_DIR
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export XDG_RUNTIME_DIR=$work/runtime KXP_SYSTEM_ROOT=$work/root KXP_SETTING_LAYOUT=linux
export KXP_SETTING_FLATPAK_PROGRAM=$(command -v flatpak)

fail() { echo "check-flatpak-uninstall: $*" >&2; exit 1; }
installed() { flatpak --user list --columns=ref 2>/dev/null; }

[[ $("$checker" --list | sort | tr '\n' ' ') == "org.kxp.Branches org.kxp.Bundled org.kxp.Hello " ]] ||
  fail "the installation does not read as expected: $("$checker" --list | tr '\n' ' ')"
[[ $("$checker" org.kxp.Hello) == ok ]] || fail "uninstalling org.kxp.Hello failed"
[[ $("$checker" org.kxp.Branches) == ok ]] || fail "uninstalling both branches of org.kxp.Branches failed"
refs=$(installed)
grep -q 'org.kxp.Hello' <<<"$refs" && fail "org.kxp.Hello is still installed"
grep -q 'org.kxp.Branches' <<<"$refs" && fail "a branch of org.kxp.Branches is still installed"
grep -q 'org.kxp.Bundled' <<<"$refs" || fail "org.kxp.Bundled went too"
grep -q 'runtime/org.kxp.Platform' <<<"$refs" || grep -q 'org.kxp.Platform' <<<"$refs" || fail "the runtime went"
[[ $("$checker" --list | tr '\n' ' ') == "org.kxp.Bundled " ]] || fail "the uninstaller still lists removed applications"
# The one installed from a bundle goes too; asked again, nothing is reported as uninstalled.
out=$("$checker" org.kxp.Bundled) || true
[[ $out == ok ]] || fail "uninstalling org.kxp.Bundled failed: $out"
"$checker" org.kxp.Bundled >/dev/null && fail "an application no longer installed was reported as uninstalled"
grep -q 'org.kxp.Platform' <<<"$(installed)" || fail "the runtime went with the last application"
echo "check-flatpak-uninstall: ok ($(flatpak --version))"
