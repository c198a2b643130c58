#!/usr/bin/env bash
# scripts/bootstrap.sh over stand-ins for dpkg-query, id, sudo and apt-get (nothing is installed):
# a sudo that asks for a password gets it on a terminal; without one the script names the command
# to run and fails; passwordless sudo and root install as before.
#   bootstrap-sudo.sh SOURCE_DIR
set -uo pipefail
source_dir=${1:?usage: bootstrap-sudo.sh SOURCE_DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/kxp-bootstrap-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

stubs=$work/bin calls=$work/apt-calls
mkdir -p "$stubs"
# Two packages missing, every other one installed.
cat >"$stubs/dpkg-query" <<'EOF'
#!/bin/sh
for p; do :; done
case "$p" in
  cmake|jdupes) echo "dpkg-query: no packages found matching $p" >&2; exit 1 ;;
  *) printf 'install ok installed' ;;
esac
EOF
# The user is whoever KXP_UID says.
cat >"$stubs/id" <<'EOF'
#!/bin/sh
[ "$1" = -u ] && echo "$KXP_UID" && exit 0
exec /usr/bin/id "$@"
EOF
# Like sudo for a user with a password (KXP_SUDO=password): -n fails, otherwise it reads the
# password from the terminal, and there is none without one. KXP_SUDO=nopasswd lets everything in.
cat >"$stubs/sudo" <<'EOF'
#!/bin/bash
if [[ $KXP_SUDO == password ]]; then
  if [[ $1 == -n ]]; then echo "sudo: a password is required" >&2; exit 1; fi
  if ! { exec 3<>/dev/tty; } 2>/dev/null; then
    echo "sudo: a terminal is required to read the password" >&2; exit 1
  fi
  if [[ ! -e $KXP_WORK/authenticated ]]; then
    printf '[sudo] password for user: ' >&3
    IFS= read -r -t 60 password <&3 || { echo "sudo: no password was provided" >&2; exit 1; }
    [[ $password == secret ]] || { echo "sudo: 1 incorrect password attempt" >&2; exit 1; }
    touch "$KXP_WORK/authenticated"
  fi
  exec 3>&-
fi
[[ $1 == -n ]] && shift
# As sudo's env_reset: what the caller exported does not pass.
exec env -u DEBIAN_FRONTEND SUDO_USER=user "$@"
EOF
# Records each call and who made it; installs nothing.
cat >"$stubs/apt-get" <<'EOF'
#!/bin/sh
echo "${SUDO_USER:-root}: $*" >>"$KXP_WORK/apt-calls"
# An install that may stop to ask a question is a fault of its own.
[ "$DEBIAN_FRONTEND" = noninteractive ] || echo "asks: $*" >>"$KXP_WORK/apt-calls"
EOF
chmod 0755 "$work" "$stubs" "$stubs"/*

# run NAME UID SUDO TERMINAL: the bootstrap's status, its output in $work/out. TERMINAL "tty" runs
# it on a pseudo-terminal that types the password; otherwise it has no terminal at all.
run() {
  local uid=$2 sudo=$3 terminal=$4
  rm -f "$calls" "$work/authenticated"
  local cmd=(env -u SUDO_USER PATH="$stubs:$PATH" KXP_WORK="$work" KXP_UID="$uid" KXP_SUDO="$sudo"
    bash "$source_dir/scripts/bootstrap.sh")
  if [[ $terminal == tty ]]; then
    printf 'secret\n' | timeout 60 script -qec "${cmd[*]@Q}" /dev/null >"$work/out" 2>&1
  else
    timeout 60 setsid -w "${cmd[@]}" </dev/null >"$work/out" 2>&1
  fi
}
expected_install="install -y -q --no-install-recommends cmake jdupes"

# name          uid   sudo      terminal  status  apt-get called by
cases=(
  "password-tty 1000  password  tty       0       user"
  "password     1000  password  none      1       -"
  "nopasswd     1000  nopasswd  none      0       user"
  "root         0     password  none      0       root"
)
for row in "${cases[@]}"; do
  read -r name uid sudo terminal want caller <<<"$row"
  run "$name" "$uid" "$sudo" "$terminal"
  status=$?
  if [[ $want == 0 ]]; then
    ((status == 0)) || fail "$name: the bootstrap failed ($status): $(tail -n 3 "$work/out")"
    grep -qx "$caller: update -q" "$calls" 2>/dev/null &&
      grep -qx "$caller: $expected_install" "$calls" ||
      fail "$name: apt-get was not called by $caller: $(cat "$calls" 2>/dev/null)"
    grep -q '^asks: ' "$calls" 2>/dev/null && fail "$name: apt-get ran without the noninteractive front end"
  else
    ((status != 0)) || fail "$name: the bootstrap passed without installing"
    [[ -e $calls ]] && fail "$name: apt-get was called: $(cat "$calls")"
    # One line the user can copy: the exact command, every missing package on it.
    grep -Eq '^ *sudo apt-get update( -q)? && sudo apt-get install -y( -q)? --no-install-recommends cmake jdupes *$' "$work/out" ||
      fail "$name: the message does not name the command to run: $(cat "$work/out")"
  fi
done

((failures == 0)) || exit 1
echo "passed"
