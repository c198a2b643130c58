#!/usr/bin/env bash
# Pictures of the pages and dialogs: builds the bundle in the shared Release build
# (build-release/, scripts/release-build.sh), makes a fixture home (junk of every group,
# duplicates, large sparse files, application bundles), starts the bundle's own program on a
# virtual display with HOME and XDG_* pointing at that home, drives it through its own controls
# with xdotool, and saves one PNG per state into build-release/screenshots/.
#   scripts/screenshots.sh [--refresh-docs | --build-only]
# --refresh-docs (or KXP_SCREENSHOTS_TO_DOCS=1) writes them into docs/screenshots/ instead: the
# committed pictures change only when someone refreshes them by hand.
# States that last milliseconds (scanning, cleaning) are held on the screen by holding the
# program's work at one file (see "holding a state" below).
# Fails, naming the state, when the program did not log a state it should have shown, when a held
# state ended before its picture or shows no animation, when a picture is blank or the same as
# another, or when a program wrote Qt's warning about objects used from another thread. Every
# program it started is ended, also on failure, and nothing is left installed or mounted.
# KXP_SCREENSHOT_BUILD=<folder> uses that configured build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${KXP_SCREENSHOT_BUILD:-$top/build-release}
out=$build/screenshots
build_only=
case ${1:-} in
  --refresh-docs) out=$top/docs/screenshots ;;
  --build-only) build_only=1 ;;
  "") [[ -n "${KXP_SCREENSHOTS_TO_DOCS:-}" ]] && out=$top/docs/screenshots ;;
  *) echo "usage: scripts/screenshots.sh [--refresh-docs | --build-only]" >&2; exit 64 ;;
esac

bash scripts/bootstrap.sh

export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true
if [[ -z "${KXP_SCREENSHOT_BUILD:-}" ]]; then
  bash scripts/release-build.sh
fi
cmake --build "$build" --target bundles kxp-uninstall-shot kxp-companion-panel-shot kxp-uninstall-dialogs-shot \
  -j"$(nproc)"
if [[ -n $build_only ]]; then exit 0; fi
# Pictures of this run only: none left from an earlier one can hide a state not reached.
if [[ $out == "$build/screenshots" ]]; then rm -rf "$out"; fi
mkdir -p "$out"

work=$(mktemp -d "${TMPDIR:-/tmp}/kxp-screenshots-XXXXXX")
# Every program this run starts carries this mark in its environment (also those the programs
# start themselves), so the end finds them all; the script's own shells do not.
mark=KXP_SCREENSHOT_RUN=$work
pids=()
ours() {  # the processes that carry the mark, this script aside
  local entry pid
  for entry in /proc/[0-9]*/environ; do
    pid=${entry#/proc/}; pid=${pid%/environ}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    if tr '\0' '\n' 2>/dev/null < "$entry" | grep -qxF "KXP_SCREENSHOT_RUN=$work"; then echo "$pid"; fi
  done
}
cleanup() {
  local status=$? left
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in $(ours); do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 10); do [[ -z "$(ours)" ]] && break; sleep 0.5; done
  for pid in $(ours); do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ -n "${immutable:-}" ]]; then chattr -i "$immutable" || true; fi
  left=$(findmnt -rn -o TARGET | grep -F "$work" || true)
  if [[ -n $left ]]; then echo "screenshots: still mounted: $left" >&2; status=1; fi
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The program runs from a copy of the bundle whose profiler prints a recorded machine with two
# graphics cards (the `hybrid` fixture of the profiler's tests): the overview and the hardware page
# show the same machine wherever the pictures are taken.
cp -a "$build/bundles/KXPelorin.app" "$work/KXPelorin.app"
machine=$top/tests/Platform/fixtures/SystemProfiler/hybrid/golden
printf '#!/bin/sh\nexec cat "%s/$1.plist"\n' "$machine" > "$work/KXPelorin.app/Contents/Helpers/kxp-system-profiler"
chmod 0755 "$work/KXPelorin.app/Contents/Helpers/kxp-system-profiler"
program=$work/KXPelorin.app/Contents/MacOS/KXPelorin

# --- the fixture home -----------------------------------------------------------------------
home=$work/home
cache=$home/.cache state=$home/.local/state data=$home/.local/share config=$home/.config
mkdir -p "$cache" "$state" "$data" "$config" "$work/system" "$work/tmp" "$work/runtime"
chmod 0700 "$work/runtime"
filler() { head -c "$2" /dev/zero | tr '\0' 'k' > "$1"; }
for app in org.gnome.Maps org.example.Editor com.example.Player; do
  for i in 1 2 3; do
    mkdir -p "$cache/$app/blobs-$i"
    filler "$cache/$app/blobs-$i/entry-$i.bin" $((i * 180000))
  done
done
for app in editor player; do
  mkdir -p "$state/$app/logs"
  filler "$state/$app/run.log" 64000
  filler "$state/$app/logs/old-run.log" 120000
done
mkdir -p "$cache/google-chrome/Default/Cache" "$cache/mozilla/firefox/abcd.default/cache2/entries"
filler "$cache/google-chrome/Default/Cache/data_1" 900000
filler "$cache/mozilla/firefox/abcd.default/cache2/entries/5F3A" 300000
mkdir -p "$home/Downloads" "$home/Documents/Photos" "$home/Documents/Backup/Photos" "$home/Videos"
truncate -s 700M "$home/Downloads/debian-12-netinst.iso"
filler "$home/Downloads/tool_1.2_amd64.deb" 2400000
truncate -s 3G "$home/Videos/holiday.mkv"
truncate -s 1200M "$home/Videos/talk.mp4"
for photo in beach mountain city; do
  filler "$home/Documents/Photos/$photo.jpg" $((RANDOM % 50000 + 200000))
  cp "$home/Documents/Photos/$photo.jpg" "$home/Documents/Backup/Photos/$photo.jpg"
done
mkdir -p "$data/Trash/files" "$data/Trash/info"
chmod 0700 "$data/Trash" "$data/Trash/files" "$data/Trash/info"
filler "$data/Trash/files/old report.pdf" 420000
printf '[Trash Info]\nPath=%s\nDeletionDate=2026-01-02T10:00:00\n' "$home/Documents/old%20report.pdf" \
  > "$data/Trash/info/old report.pdf.trashinfo"
mkdir -p "$home/Applications/Sketchpad.app/Contents/MacOS"
cat > "$home/Applications/Sketchpad.app/Contents/Info.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>org.example.Sketchpad</string>
<key>CFBundleName</key><string>Sketchpad</string>
<key>CFBundleExecutable</key><string>Sketchpad</string>
<key>CFBundleShortVersionString</key><string>2.1</string>
</dict></plist>
PLIST
printf '#!/bin/sh\n' > "$home/Applications/Sketchpad.app/Contents/MacOS/Sketchpad"
chmod +x "$home/Applications/Sketchpad.app/Contents/MacOS/Sketchpad"
# The privacy terms are accepted: the program opens on its pages.
cat > "$config/com.orb.solvane.web.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>PrivacyStatus</key><true/></dict></plist>
PLIST

# --- the program on a display of its own ------------------------------------------------------
display=99
while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do display=$((display + 1)); done
env "$mark" Xvfb ":$display" -screen 0 1440x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=:$display
for _ in $(seq 600); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
# A tray at the top right for the companion the program starts.
env "$mark" trayer --edge top --align right --widthtype request --height 24 --SetDockType true --SetPartialStrut true \
  --tint 0xE8E8E8 --transparent true --alpha 0 >"$work/trayer.log" 2>&1 &
pids+=($!)
xdotool search --sync --classname trayer >/dev/null

# A stand-in of the cloud service on 127.0.0.1, over TLS with a certificate made here. It answers
# the update query with a newer version once the file cloud.update exists (so that nothing offers
# an update before the check-update window asks), and everything else with 404.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/cloud.key" -out "$work/cloud.crt" >"$work/openssl.log" 2>&1
env "$mark" python3 - "$work" >"$work/cloud.log" 2>&1 <<'PY' &
import base64, http.server, json, os, ssl, sys
work = sys.argv[1]
update = {"enable": "1", "version": "9.0.0", "updateversion": "9.0.9999.0", "forceupdate": "0", "popinterval": "1",
          "des": "Faster scans||Clearer pictures", "downloadurl": "https://127.0.0.1/kxpelorin_9.0.0_amd64.deb",
          "downloadmd5": "9E107D9D372BB6826BD81D3542A419D6", "pictures": ""}
document = {"data": {"QL": {"Mac": {"Update": {"@self": {"attributes": update}}}}}}
# The service's wrapping: Base64 with a filler after every seventh character.
text = base64.b64encode(json.dumps(document).encode()).decode()
reply = "".join(c + ("*" if (i + 1) % 7 == 0 else "") for i, c in enumerate(text)).encode()
class Service(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        answer = os.path.exists(os.path.join(work, "cloud.update")) and b"Update" in query
        self.send_response(200 if answer else 404)
        self.send_header("Content-Length", str(len(reply) if answer else 0))
        self.end_headers()
        if answer:
            self.wfile.write(reply)
            print("answered the update query", flush=True)
    do_GET = do_POST
    def log_message(self, *arguments):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(work, "cloud.crt"), os.path.join(work, "cloud.key"))
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(work, "cloud.port.part"), "w") as port:
    port.write(str(server.server_address[1]))
os.rename(os.path.join(work, "cloud.port.part"), os.path.join(work, "cloud.port"))
server.serve_forever()
PY
pids+=($!)
for _ in $(seq 600); do [[ -s $work/cloud.port ]] && break; sleep 0.1; done
[[ -s $work/cloud.port ]] || { echo "screenshots: FAILED: the stand-in cloud service did not start" >&2; cat "$work/cloud.log" >&2; exit 1; }
cloud=(KXP_SETTING_CLOUD_URL="https://127.0.0.1:$(cat "$work/cloud.port")/config?" KXP_SETTING_CA_FILE="$work/cloud.crt")

# --- holding a state ------------------------------------------------------------------------------
# Scans and removals over this small home end within milliseconds, before any picture could show
# them. The program runs with a small library of this script preloaded: a thread other than the
# main one that opens or unlinks a file of a given name (open, openat, unlinkat) waits while the
# gate $hold/<name> exists, and marks $hold/<name>.held meanwhile. The page stays in its state,
# drawing and animating, until its picture is taken and the gate removed, as over a slow disk.
# No gate, no wait; the programs themselves have no such switch.
hold=$work/hold
mkdir -p "$hold"
cat > "$work/hold.c" <<'C'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static void hold(const char* path) {
    if (!path) return;
    const char* slash = strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    if (!*name || !strcmp(name, ".") || !strcmp(name, "..")) return;
    // The main thread draws the page: it is never held.
    if (syscall(SYS_gettid) == getpid()) return;
    char gate[4096], held[4200];
    if (snprintf(gate, sizeof gate, "%s/%s", HOLD_DIR, name) >= (int)sizeof gate) return;
    const int saved = errno;
    // Raw calls: they must not come back in here.
    if (syscall(SYS_faccessat, AT_FDCWD, gate, F_OK) == 0) {
        snprintf(held, sizeof held, "%s.held", gate);
        const long fd = syscall(SYS_openat, AT_FDCWD, held, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) syscall(SYS_close, fd);
        const struct timespec pause = {0, 20000000};
        // A bound, should the script be gone: a minute.
        for (int i = 0; i < 3000 && syscall(SYS_faccessat, AT_FDCWD, gate, F_OK) == 0; ++i) nanosleep(&pause, NULL);
        syscall(SYS_unlinkat, AT_FDCWD, held, 0);
    }
    errno = saved;
}

// The mode comes only with a call that may create a file.
#define MODE(flags, mode)                                                  \
    if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE) {       \
        va_list rest;                                                      \
        va_start(rest, flags);                                             \
        mode = va_arg(rest, mode_t);                                       \
        va_end(rest);                                                      \
    }

int openat(int folder, const char* path, int flags, ...) {
    static int (*next)(int, const char*, int, ...);
    if (!next) next = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    mode_t mode = 0;
    MODE(flags, mode)
    hold(path);
    return next(folder, path, flags, mode);
}

int open(const char* path, int flags, ...) {
    static int (*next)(const char*, int, ...);
    if (!next) next = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    mode_t mode = 0;
    MODE(flags, mode)
    hold(path);
    return next(path, flags, mode);
}

int unlinkat(int folder, const char* path, int flags) {
    static int (*next)(int, const char*, int);
    if (!next) next = (int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat");
    hold(path);
    return next(folder, path, flags);
}
C
${CC:-cc} -shared -fPIC -O2 -Wall -DHOLD_DIR="\"$hold\"" -o "$work/hold.so" "$work/hold.c" -ldl

env -i KXP_SCREENSHOT_RUN="$work" PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_CACHE_HOME="$cache" XDG_STATE_HOME="$state" \
  XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
  KXP_SYSTEM_ROOT="$work/system" LANG=C.UTF-8 LANGUAGE=en QT_QPA_PLATFORM=xcb LD_PRELOAD="$work/hold.so" "${cloud[@]}" \
  dbus-run-session -- "$program" >"$work/program.log" 2>&1 &
pids+=($!)

window=$(xdotool search --sync --onlyvisible --class KXPelorin | head -1)
xdotool windowmove "$window" 0 0
sleep 1

log() { cat "$state"/com.orb.solvane.web/*.log 2>/dev/null || true; }
# Waits until the program logged `state` (a line of its own log) `count` times, then lets the
# picture settle.
reach() {
  local wanted=$1 count=${2:-1}
  for _ in $(seq 1800); do  # a bound against a hang only: a loaded machine may take long
    if (( $(log | grep -c -- "$wanted") >= count )); then sleep 1.5; return 0; fi
    sleep 0.1
  done
  echo "screenshots: FAILED: the program never showed the state '$wanted'" >&2
  tail -n 40 "$work/program.log" >&2
  exit 1
}
# Qt's warnings about objects used from a thread that does not own them, in any program's output:
# "QObject::setParent: Cannot set parent, new parent is in a different thread", "Cannot create
# children for a parent that is in a different thread", "QObject::startTimer: Timers cannot be
# started from another thread", pixmaps outside the GUI thread, and their kin.
thread_warnings() {
  grep -HE 'different thread|another thread|outside the GUI thread|threads started with QThread|not safe to use .* outside' \
    "$work"/*.log 2>/dev/null | sort -u || true
}
# A click at a point of the window.
press() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
shot() {
  mkdir -p "$out"
  import -window "$window" "$out/$1.png"
  echo "screenshots: $1"
}
# A state that lasts only as long as a file call: `hold_gate name` closes the gate of `name` before
# the click that starts it; `held_shot picture state name area` waits until `state` is the page's
# last state line and a call on `name` is held, lets the page settle, takes the picture, checks
# that both still hold and that the page's animation shows in `area` (no flat fill there), and
# opens the gate.
hold_gate() { : > "$hold/$1"; }
held_current() {  # state name
  [[ -e $hold/$2.held && $(log | grep -F -- "${1%%: *}: " | tail -n 1) == *"$1" ]]
}
held_shot() {
  local picture=$1 wanted=$2 name=$3 area=$4 colours
  for _ in $(seq 1800); do held_current "$wanted" "$name" && break; sleep 0.1; done  # a bound against a hang only
  if ! held_current "$wanted" "$name"; then
    echo "screenshots: FAILED: the program never stayed in the state '$wanted' (no call held on $name)" >&2
    tail -n 40 "$work/program.log" >&2
    exit 1
  fi
  sleep 1.5
  shot "$picture"
  if ! held_current "$wanted" "$name"; then
    rm -f "$out/$picture.png"
    echo "screenshots: FAILED: the state '$wanted' ended before its picture was taken" >&2
    exit 1
  fi
  colours=$(convert "$out/$picture.png" -crop "$area" +repage -format %k info:)
  if (( colours < 64 )); then
    echo "screenshots: FAILED: $picture shows no animation in $area ($colours colours)" >&2
    exit 1
  fi
  rm -f "$hold/$name"
}

# --- the overview and the hardware page -----------------------------------------------------------
# Three desktop applications of the fixture home for the process lists: copies of sleep, and a
# copy of the shell busy in a loop for a share of the processor.
apps=$data/applications bin=$home/.local/bin
mkdir -p "$apps" "$bin"
cp /bin/sleep "$bin/notes"
cp /bin/sleep "$bin/player"
cp /bin/dash "$bin/tracker"
for app in Notes:notes Player:player Tracker:tracker; do
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n' "${app%%:*}" "$bin/${app#*:}" \
    > "$apps/org.example.${app%%:*}.desktop"
done
env "$mark" "$bin/notes" 600 & pids+=($!)
env "$mark" "$bin/player" 600 & pids+=($!)
env "$mark" "$bin/tracker" -c 'while :; do :; done' & busy=$!
pids+=($busy)
press 94 110                       # "Overview" in the module list
reach "overview page: live"
sleep 4                            # a few more sampling cycles: rates and process shares
shot overview
kill "$busy"
press 512 103                      # the model name opens the hardware page
reach "hardware page: shown"
shot hardware
press 1116 53                      # its close button
sleep 1

# --- the large-file finder ------------------------------------------------------------------------
# The large files were last used long ago; one of them cannot be removed (immutable as root, in a
# read-only folder otherwise), so the removal ends in the failed dialog.
touch -d 2025-03-02 "$home/Downloads/debian-12-netinst.iso" "$home/Videos/talk.mp4"
touch -d 2024-08-15 "$home/Videos/holiday.mkv"
mkdir -p "$home/Videos/Archive"
truncate -s 900M "$home/Videos/Archive/old-recording.mkv"
touch -d 2023-11-20 "$home/Videos/Archive/old-recording.mkv"
if (( EUID == 0 )); then
  chattr +i "$home/Videos/Archive/old-recording.mkv"
  immutable=$home/Videos/Archive/old-recording.mkv
else
  chmod 0555 "$home/Videos/Archive"
fi
press 100 266                      # "Large Files" in the module list
sleep 1
press 478 650                      # the location menu
sleep 0.5
press 530 694                      # the home folder
hold_gate Archive                  # the walk stops at Videos/Archive
press 1016 661                     # Start scanning
held_shot bigfile-scanning "large-file page: scanning" Archive 200x200+585+225
reach "large-file page: result"
for row in 193 253 313 373; do press 636 "$row"; sleep 0.2; done   # tick the four files
sleep 0.5
shot bigfile-result
press 1016 662                     # Delete now
reach "large-file page: confirm"
shot bigfile-confirm
hold_gate holiday.mkv              # the removal stops at one of the ticked files
press 796 593                      # Delete
held_shot bigfile-cleaning "large-file page: cleaning" holiday.mkv 200x200+476+202
reach "large-file page: remove failed"
shot bigfile-failed
press 356 593                      # Cancel: what was removed
reach "large-file page: cleaned"
shot bigfile-cleaned
press 576 593                      # Finish
# The failure is shown: later blocks may hand the home to another user.
if [[ -n "${immutable:-}" ]]; then chattr -i "$immutable"; immutable=""; fi

# --- the junk cleaner -------------------------------------------------------------------------
press 110 162                      # "Junk Cleaner" in the module list
reach "junk page: start"
shot junk-start
press 503 626                      # the location menu
sleep 0.5
press 560 670                      # the home folder
# The companion runs as it does for every user, writing a line to its log every ten seconds; the
# programs' own logs are never offered, so the clean ends cleaned all the same.
press 1004 638                     # Start scanning
reach "junk page: result"
shot junk-result
press 1004 638                     # Clean up now
reach "junk page: confirm"
shot junk-confirm
press 796 593                      # Remove
reach "junk page: cleaned"
shot junk-cleaned
press 576 593                      # Finish

# --- the junk cleaner: an item that changed since the scan ------------------------------------------
# The editor writes its logs again; between the scan and the clean it puts a new run.log in place
# of the listed one (another file under the same name, as a log rotation does). The clean leaves
# that file, and the mark of its row tells why in words.
mkdir -p "$state/editor/logs"
filler "$state/editor/run.log" 64000
filler "$state/editor/logs/old-run.log" 120000
count() { log | grep -c -- "$1" || true; }
starts=$(count "junk page: start") results=$(count "junk page: result") confirms=$(count "junk page: confirm")
press 827 638                      # Rescan: back to the start view
reach "junk page: start" $((starts + 1))
press 1004 638                     # Start scanning
reach "junk page: result" $((results + 1))
filler "$state/editor/run.log.new" 500
mv "$state/editor/run.log.new" "$state/editor/run.log"
press 1004 638                     # Clean up now
reach "junk page: confirm" $((confirms + 1))
press 796 593                      # Remove
reach "junk page: remove failed"
press 897 238                      # the mark of run.log, the item that was not removed
sleep 1
# The reason shows in a popover, a window of its own above the program's: this picture is taken
# from the screen over the program's window.
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/junk-remove-fail-reason.png"
echo "screenshots: junk-remove-fail-reason"
press 576 593                      # Finish

# --- the uninstaller's list ---------------------------------------------------------------------
# Three bundles (one bought from the store, under the system root) beside Sketchpad, and the
# Flatpak installations recorded for the engine's tests: the user's and the system's. Until the
# page controller lands, kxp-uninstall-shot shows the list and detail over this home.
flatpaks=$top/tests/KXPelorin/CoreServices/Uninstaller/fixtures/flatpak
mkdir -p "$work/system/var/lib"
cp -a "$flatpaks/user" "$data/flatpak"
cp -a "$flatpaks/system" "$work/system/var/lib/flatpak"
# The recorded icons are empty pictures; a drawn one stands in for them.
printf '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48"><rect x="4" y="4" width="40" height="40" rx="10" fill="#3B7DD8"/><circle cx="24" cy="24" r="10" fill="#FFFFFF"/></svg>\n' \
  > "$work/flatpak-icon.svg"
find "$data/flatpak" "$work/system/var/lib/flatpak" -path '*/export/share/icons/*' -name '*.svg' \
  -exec cp "$work/flatpak-icon.svg" {} \;
bundle() {  # folder name identifier
  mkdir -p "$1/$2.app/Contents/MacOS"
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>%s</string><key>CFBundleExecutable</key><string>%s</string><key>CFBundleShortVersionString</key><string>1.4</string></dict></plist>\n' \
    "$3" "$2" > "$1/$2.app/Contents/Info.plist"
  printf '#!/bin/sh\n' > "$1/$2.app/Contents/MacOS/$2"
  chmod +x "$1/$2.app/Contents/MacOS/$2"
}
bundle "$home/Applications" Notebook org.example.Notebook
bundle "$home/Applications" Terminal com.example.terminal
bundle "$work/system/Applications" Appstore com.example.appstore
mkdir -p "$work/system/Applications/Appstore.app/Contents/_MASReceipt"
: > "$work/system/Applications/Appstore.app/Contents/_MASReceipt/receipt"
mkdir -p "$config/org.example.Notebook" "$home/.var/app/org.kxp.Hello/config"
filler "$config/org.example.Notebook/settings.conf" 24000
filler "$config/com.example.terminal.conf" 3000
filler "$home/.var/app/org.kxp.Hello/config/settings" 180000
mkdir -p "$out"
env -i KXP_SCREENSHOT_RUN="$work" PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_CACHE_HOME="$cache" XDG_STATE_HOME="$state" \
  XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
  KXP_SYSTEM_ROOT="$work/system" KXP_BUNDLE_DIR="$build/bundles" LANG=C.UTF-8 LANGUAGE=en QT_QPA_PLATFORM=xcb \
  dbus-run-session -- "$build/tests/ui/screens/kxp-uninstall-shot" "$out/uninstall-list.png" >"$work/uninstall-list.log" 2>&1 \
  || { echo "screenshots: FAILED: the uninstaller's list did not show" >&2; cat "$work/uninstall-list.log" >&2; exit 1; }
echo "screenshots: uninstall-list"

# --- the duplicate finder ---------------------------------------------------------------------
press 100 318                      # "Duplicates" in the module list
reach "duplicate page: start"
hold_gate mountain.jpg             # the scan stops at reading one photo
press 1015 662                     # Start scanning (the home folder)
held_shot dup-scanning "duplicate page: scanning" mountain.jpg 200x200+585+245
reach "duplicate page: result"
shot dup-result
press 480 145                      # Auto Select
# Both copies of one photo change after the scan (content, size and time): whichever is selected is
# held back, with its reason, and its group stays listed.
for copy in "$home/Documents/Photos/beach.jpg" "$home/Documents/Backup/Photos/beach.jpg"; do
  printf 'edited' >> "$copy"
  touch -d 2026-02-03 "$copy"
done
press 1015 664                     # Move to Trash
reach "duplicate page: confirm"
shot dup-confirm
hold_gate Photos                   # the removal stops at checking the selected folder copy
press 706 593                      # Confirm
held_shot dup-cleaning "duplicate page: cleaning" Photos 200x200+476+208
reach "duplicate page: cleaned"
shot dup-cleaned
press 576 593                      # Confirm
sleep 1
shot dup-held-back

# --- the companion: its icon in the tray and its popover ------------------------------------------
companion_log() { cat "$state"/com.orb.solvane.webtray/*.log 2>/dev/null || true; }
# The icon is waited for on the screen, not in the companion's log: the junk cleaner above may have
# removed the log lines of a companion that started early.
icon=""
for _ in $(seq 1800); do
  for candidate in $(xdotool search --classname '^KXPelorinMenu$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null)" || continue
    if (( WIDTH > 4 && WIDTH <= 64 && HEIGHT <= 64 )); then icon=$candidate; break 2; fi
  done
  sleep 0.1
done
[[ -n "$icon" ]] || { echo "screenshots: FAILED: the companion's icon never docked" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$icon")"
icon_x=$((X + WIDTH / 2)) icon_y=$((Y + HEIGHT / 2))   # X and the others are read again for other windows
screen_width=$(xdotool getdisplaygeometry | cut -d' ' -f1)
import -window root -crop 96x24+$((screen_width - 96))+0 +repage "$out/menu-icon.png"
convert "$out/menu-icon.png" -scale 400% "$out/menu-icon.png"
echo "screenshots: menu-icon"
xdotool mousemove "$icon_x" "$icon_y" click 1
for _ in $(seq 1800); do companion_log | grep -q "popover shown at" && break; sleep 0.1; done
companion_log | grep -q "popover shown at" || { echo "screenshots: the popover never opened" >&2; exit 1; }
sleep 1.5
import -window root -crop 400x790+$((screen_width - 400))+0 +repage "$out/menu-popover.png"
echo "screenshots: menu-popover"
xdotool mousemove 300 600 click 1
# A scene's notice, as the low-disk-space scene pops it (a stand-in rule switches it on).
env -i KXP_SCREENSHOT_RUN="$work" PATH="$PATH" DISPLAY="$DISPLAY" HOME="$work/panel-home" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
  KXP_BUNDLE_DIR="$build/bundles" QT_QPA_PLATFORM=xcb \
  dbus-run-session -- "$build/tests/ui/screens/kxp-companion-panel-shot" "$out/menu-panel.png" >"$work/panel.log" 2>&1 \
  || { echo "screenshots: the scene's notice did not show" >&2; cat "$work/panel.log" >&2; exit 1; }
echo "screenshots: menu-panel"

# --- the companion's check-update window, answered by the stand-in cloud service -------------------
: > "$work/cloud.update"
popover_visible() {
  local candidate
  for candidate in $(xdotool search --onlyvisible --classname '^KXPelorinMenu$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$candidate" 2>/dev/null | sed 's/^/P_/')" || continue
    (( P_WIDTH >= 300 && P_HEIGHT >= 400 )) && return 0
  done
  return 1
}
# Waits until the companion logged `line`.
companion_reach() {
  for _ in $(seq 1800); do companion_log | grep -q -- "$1" && return 0; sleep 0.1; done
  echo "screenshots: FAILED: the companion never showed the state '$1'" >&2
  exit 1
}
# The companion's visible window of this width and height (named `what` when it never shows), once
# it had a moment to draw.
companion_window() {
  local candidate
  for _ in $(seq 300); do
    for candidate in $(xdotool search --onlyvisible --classname '^KXPelorinMenu$' 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$candidate" | sed 's/^/W_/')"
      if (( W_WIDTH == $1 && W_HEIGHT == $2 )); then sleep 1; echo "$candidate"; return 0; fi
    done
    sleep 0.1
  done
  echo "screenshots: FAILED: $3 never showed" >&2
  exit 1
}
popover_closings() { companion_log | grep -c "popover dismissed\|only closed the popover" || true; }
open_popover() {
  # A click on the icon toggles the popover as the companion last knew it: one that closed with a
  # menu may take a second click, as soon as the companion logged that the click closed it (after
  # the double-click time: a quick second click would count as a double click).
  local closed
  for _ in $(seq 10); do
    popover_visible && break
    closed=$(popover_closings)
    xdotool mousemove "$icon_x" "$icon_y" click 1   # the icon
    for _ in $(seq 50); do
      popover_visible && break
      if (( $(popover_closings) > closed )); then sleep 0.6; break; fi
      sleep 0.1
    done
  done
  popover_visible || { echo "screenshots: FAILED: the popover did not open again" >&2; exit 1; }
  sleep 1
}
open_settings_menu() {
  open_popover
  xdotool mousemove $((screen_width - 34)) 62 click 1   # the popover's settings button
  sleep 1
}
# "Check for Updates" is the first or the second entry, after "Feedback" where that is shown.
for downs in 1 2; do
  open_settings_menu
  for _ in $(seq "$downs"); do xdotool key Down; sleep 0.2; done
  xdotool key Return
  for _ in $(seq 30); do companion_log | grep -q "checkUpdateAction" && break; sleep 0.1; done
  companion_log | grep -q "checkUpdateAction" && break
  xdotool key Escape
done
companion_reach "checkUpdateAction"
update_window=$(companion_window 360 224 "the check-update window")
xdotool mousemove --window "$update_window" 180 150 click 1   # Check for Updates
for _ in $(seq 1800); do grep -q "answered the update query" "$work/cloud.log" && break; sleep 0.1; done
grep -q "answered the update query" "$work/cloud.log" \
  || { echo "screenshots: FAILED: the check-update window never asked the stand-in service" >&2; exit 1; }
sleep 2
import -window "$update_window" "$out/menu-check-update.png"
echo "screenshots: menu-check-update"
xdotool key --window "$update_window" Escape

# --- the companion's about box, from the popover's context menu ------------------------------------
open_popover
xdotool mousemove $((screen_width - 305)) 62 click 3   # the popover's title: its context menu
sleep 0.5
xdotool key Down Return                                # "About KXPelorin", its only entry
companion_reach "about box shown"
about_window=$(companion_window 280 280 "the about box")
import -window "$about_window" "$out/menu-about.png"
echo "screenshots: menu-about"

# --- the uninstall dialogs ----------------------------------------------------------------------
# Drafts keeps its data in a folder with a read-only part: the uninstall takes the bundle and
# leaves that part, so the flow shows all four dialogs. kxp-uninstall-dialogs-shot runs the page
# over this home, selects Drafts and Sketchpad, and goes through the flow with the page's buttons.
bundle "$home/Applications" Drafts org.example.Drafts
mkdir -p "$config/org.example.Drafts/locked"
filler "$config/org.example.Drafts/drafts.db" 52000
filler "$config/org.example.Drafts/locked/state" 8000
chmod 0555 "$config/org.example.Drafts/locked"
mkdir -p "$out"
dialogs=(uninstall-confirm uninstall-removing uninstall-exception uninstall-removed)
for name in "${dialogs[@]}"; do rm -f "$out/$name.png"; done
# Root may remove anything: the page runs as nobody over a home that nobody owns.
: > "$work/uninstall-dialogs.log"
as_user=()
if [[ $(id -u) -eq 0 ]]; then
  chmod 0755 "$work"
  chown -R 65534:65534 "$home" "$work/system" "$work/tmp" "$work/runtime"
  chmod 0777 "$out"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
env -i KXP_SCREENSHOT_RUN="$work" PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_CACHE_HOME="$cache" XDG_STATE_HOME="$state" \
  XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$config" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" \
  KXP_SYSTEM_ROOT="$work/system" KXP_BUNDLE_DIR="$build/bundles" LANG=C.UTF-8 LANGUAGE=en QT_QPA_PLATFORM=xcb \
  "${as_user[@]}" dbus-run-session -- "$build/tests/ui/screens/kxp-uninstall-dialogs-shot" "$out" \
  org.example.Drafts org.example.Sketchpad >>"$work/uninstall-dialogs.log" 2>&1 \
  || { echo "screenshots: FAILED: the uninstall flow did not show its dialogs" >&2; cat "$work/uninstall-dialogs.log" >&2; exit 1; }
chmod 0755 "$config/org.example.Drafts/locked" "$out"
for name in "${dialogs[@]}"; do chown --reference="$out" "$out/$name.png"; done

# --- no program used objects from a thread that does not own them ----------------------------------
cp "$state"/com.orb.solvane.web/*.log "$state"/com.orb.solvane.webtray/*.log "$work/" 2>/dev/null || true
warnings=$(thread_warnings)
if [[ -n $warnings ]]; then
  echo "screenshots: FAILED: Qt warned about objects used from another thread:" >&2
  echo "$warnings" >&2
  exit 1
fi

# --- every picture shows something of its own ---------------------------------------------------
for picture in "$out"/*.png; do
  # A blank picture (one colour, or a handful: an empty window) shows no state.
  colours=$(identify -format '%k' "$picture")
  if (( colours < 16 )); then
    echo "screenshots: FAILED: $(basename "$picture" .png) is blank ($colours colours)" >&2
    exit 1
  fi
done
duplicates=$(md5sum "$out"/*.png | awk '{print $1}' | sort | uniq -d)
if [[ -n "$duplicates" ]]; then
  echo "screenshots: FAILED: two pictures are the same:" >&2
  md5sum "$out"/*.png | grep -F "$duplicates" >&2
  exit 1
fi
echo "screenshots: $(ls "$out"/*.png | wc -l) pictures in $out"
