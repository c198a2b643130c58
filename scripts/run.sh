#!/usr/bin/env bash
# Builds the main application in Release (build-release/) and starts it; arguments go to the
# program. Without a session bus it runs under its own (dbus-run-session); without a display,
# on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build-release

bash scripts/bootstrap.sh

export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKXP_SANITIZE=OFF -DKXP_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bundles -j"$(nproc)"

program=$build/bundles/KXPelorin.app/Contents/MacOS/KXPelorin
command=("$program" "$@")
if [[ -z "${DISPLAY:-}" ]]; then
  command=(xvfb-run --auto-servernum --server-args="-screen 0 1440x900x24" "${command[@]}")
fi
# Popovers and slide-in panels need X11 placement; under Wayland that is XWayland.
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" && ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]]; then
  command=(dbus-run-session -- "${command[@]}")
fi
exec "${command[@]}"
