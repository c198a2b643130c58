#!/usr/bin/env bash
# Installs the built Debian package on this machine with dpkg, checks what it does, and purges it.
#   scripts/check-package.sh [PACKAGE.deb]
# Needs root, a machine without kxpelorin installed, and the test build in build/ (for the
# Elevator check). The package defaults to the one scripts/package.sh made in build-release/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

deb=${1:-$(find "$top/build-release/package" -maxdepth 1 -name 'kxpelorin_*.deb' -print -quit 2>/dev/null)}
tests=$top/build/tests/KXPelorinInstallerTests
app=/opt/kxpelorin
store=/var/lib/kxpelorin/Config
launcher=/usr/share/applications/com.orb.solvane.web.desktop

failures=0
pass() { echo "ok:   $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }

[[ $(id -u) -eq 0 ]] || { echo "check-package: run as root (dpkg installs the package)" >&2; exit 1; }
[[ -n $deb && -f $deb ]] || { echo "check-package: no package; run scripts/package.sh first" >&2; exit 1; }
[[ -x $tests ]] || { echo "check-package: $tests is missing; build the tests in build/" >&2; exit 1; }
if dpkg-query -W -f='${Status}' kxpelorin 2>/dev/null | grep -q 'installed'; then
  echo "check-package: kxpelorin is installed here already; this check would replace it" >&2
  exit 1
fi

work=$(mktemp -d)
server_pid=
# The tool run as root logs below root's own home; what this check makes there goes again.
root_log=/root/.local/state/com.orb.solvane
made_for_log=
for folder in /root/.local /root/.local/state $root_log; do
  [[ -e $folder ]] || { made_for_log=$folder; break; }
done
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  dpkg -P kxpelorin >/dev/null 2>&1 || true
  [[ -n $made_for_log ]] && rm -rf "$made_for_log"
  rm -rf "$work"
}
trap cleanup EXIT

echo "== the package: $deb"
listing=$work/listing
dpkg-deb -c "$deb" > "$listing"
check "every entry is owned by root" \
  test -z "$(awk '$2 != "root/root"' "$listing")"
check "nothing is writable by group or others" \
  test -z "$(awk 'substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w"' "$listing")"
for entry in \
  "-rwxr-xr-x ./opt/kxpelorin/KXPelorinInstaller" \
  "-rw-r--r-- ./opt/kxpelorin/channel" \
  "-rwxr-xr-x ./opt/kxpelorin/KXPelorin.app/Contents/MacOS/KXPelorin" \
  "-rwxr-xr-x ./opt/kxpelorin/KXPelorin.app/Contents/Helpers/kxp-privileged-helper" \
  "-rw-r--r-- ./opt/kxpelorin/KXPelorin.app/Contents/Frameworks/libPLLib.so" \
  "-rw-r--r-- ./opt/kxpelorin/KXPelorin.app/Contents/Frameworks/libPLPlatform.so" \
  "-rw-r--r-- ./opt/kxpelorin/KXPelorin.app/Contents/Info.plist" \
  "-rw-r--r-- .$launcher" \
  "-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/com.orb.solvane.web.svg"; do
  check "lists $entry" grep -q -- "^${entry%% *} .* ${entry#* }\$" "$listing"
done
check "no Info.plist beside the bundle" bash -c "! grep -q ' ./opt/kxpelorin/Info.plist$' '$listing'"
fields=$work/control
dpkg-deb -f "$deb" Package Depends > "$fields"
check "the package is named kxpelorin" grep -qx 'Package: kxpelorin' "$fields"
for program in pkexec curl xdg-utils; do
  check "depends on $program" grep -Eq "^Depends:.*(^|[ ,])$program([ ,(]|\$)" "$fields"
done
check "no sanitizer run time (a Release build)" bash -c "! grep -q 'libasan' '$fields'"
control=$work/control.d
dpkg-deb -e "$deb" "$control"
for script in postinst prerm postrm; do
  check "$script is 0755 and a POSIX shell script" \
    bash -c "[[ \$(stat -c %a '$control/$script') == 755 && \$(head -n 1 '$control/$script') == '#!/bin/sh' ]]"
done

echo "== install, with a statistics server that never answers and a user's HOME passed in"
# The server accepts and holds every connection; each accepted one is one line in its file.
accepted=$work/accepted
port_file=$work/port
perl -MIO::Socket::INET -e '
  my ($portFile, $log) = @ARGV;
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 16, ReuseAddr => 1) or die $!;
  open(my $p, ">", "$portFile.part") or die; print $p $s->sockport, "\n"; close $p; rename "$portFile.part", $portFile;
  my @held;
  while (my $c = $s->accept) { push @held, $c; open(my $l, ">>", $log) or die; print $l "accepted\n"; close $l; }
' "$port_file" "$accepted" &
server_pid=$!
for _ in $(seq 600); do [[ -s $port_file ]] && break; sleep 0.1; done
stats_url="http://127.0.0.1:$(cat "$port_file")/"
user_home=$work/user-home
mkdir -p "$user_home"

started=$(date +%s.%N)
HOME=$user_home XDG_CONFIG_HOME=$user_home/.config XDG_STATE_HOME=$user_home/.local/state \
  XDG_DATA_HOME=$user_home/.local/share KXP_SETTING_STATS_URL=$stats_url \
  dpkg -i "$deb" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; exit 1; }
echo "dpkg -i took $(since "$started") s"
check "postinst printed the channel" grep -q '^getPIDFromPkgpath pid:' "$work/install.log"
check "the install report reached the server" test "$(wc -l < "$accepted" 2>/dev/null || echo 0)" -ge 1

check "bundle and tool are root-owned and writable by nobody else" \
  test -z "$(find $app \( ! -user root -o ! -group root -o -perm /022 \) -print)"
check "the launcher validates" desktop-file-validate "$launcher"
check "the store folder is 0755 root" test "$(stat -c '%a %U %G' $store)" = "755 root root"
channel=$(head -n 1 $app/channel)
expected_pid=${channel#*+}; expected_pid=${expected_pid%.deb}
check "the channel file has the form KXPelorin+<channel>.deb" grep -Eqx 'KXPelorin\+[A-Za-z0-9_-]+\.deb' $app/channel
check "PID holds the channel as hexadecimal" \
  test "$(cat $store/PID)" = "$(printf '%s' "$expected_pid" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"
check "PARTNER too" cmp -s $store/PID $store/PARTNER
check "the store files are 0644" test -z "$(find $store -type f ! -perm 0644)"
for program in $app/KXPelorinInstaller $app/KXPelorin.app/Contents/MacOS/KXPelorin; do
  check "$program finds every library" bash -c "! ldd '$program' | grep -q 'not found'"
done
elevator() {
  KXP_INSTALLED_HELPER=$app/KXPelorin.app/Contents/Helpers/kxp-privileged-helper \
    "$tests" --gtest_filter=InstalledPackage.ElevatorAcceptsTheInstalledHelper > "$work/elevator.log" 2>&1 \
    || { cat "$work/elevator.log"; return 1; }
}
check "Elevator accepts the installed helper" elevator

echo "== postinst against the silent server"
started=$(date +%s.%N)
KXP_SETTING_STATS_URL=$stats_url /var/lib/dpkg/info/kxpelorin.postinst configure > "$work/postinst.log" 2>&1
took=$(since "$started")
echo "postinst took $took s"
# The tool waits 5 s for the report, then cuts it off: without that it would wait for the server,
# which never answers. The bound is generous, against a hang only: a loaded machine is slow.
check "postinst ends: the report is cut off after its 5-s wait (under 30 s)" \
  awk -v t="$took" 'BEGIN { exit !(t < 30) }'
check "its report was in flight" test "$(wc -l < "$accepted")" -ge 2

echo "== the tool run directly as root with a user's HOME"
HOME=$user_home XDG_STATE_HOME=$user_home/.local/state XDG_CONFIG_HOME=$user_home/.config \
  $app/KXPelorinInstaller -pkgpath /tmp/KXPelorin+direct.deb -uninstall > /dev/null
check "the user's HOME stays untouched" test -z "$(find "$user_home" -mindepth 1 -print)"
check "PLLib's lines went to root's own home" test -f $root_log/kxpelorin.log

echo "== remove, then purge"
reports=$(wc -l < "$accepted")
KXP_SETTING_STATS_URL=$stats_url dpkg -r kxpelorin > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
check "prerm sent the uninstall report" test "$(wc -l < "$accepted")" -eq $((reports + 1))
check "dpkg -r removes the programs" test ! -e $app
check "dpkg -r removes the launcher" test ! -e $launcher
check "dpkg -r leaves the store" test -f $store/PID
check "dpkg -r leaves nothing else of the package" \
  test "$(find /var/lib/kxpelorin -mindepth 1 -maxdepth 1 -printf '%f\n')" = Config
dpkg -P kxpelorin > "$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg -P"; }
check "dpkg -P removes the store" test ! -e /var/lib/kxpelorin
check "dpkg -P removes the tool's log folder" test ! -e $root_log
check "dpkg -P leaves root's state folder" test -d /root/.local/state
check "dpkg forgot the package" bash -c "! dpkg-query -W kxpelorin >/dev/null 2>&1 || \
  [[ \$(dpkg-query -W -f='\${Status}' kxpelorin) == 'unknown ok not-installed' ]]"

echo
if [[ $failures -eq 0 ]]; then echo "check-package: all checks passed"; else echo "check-package: $failures failed"; fi
[[ $failures -eq 0 ]]
