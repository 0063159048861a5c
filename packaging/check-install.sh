#!/usr/bin/env bash
# check-install.sh DEB
#
# Installs the package on this machine with apt-get, checks what the desktop sees of it (file
# types, the handler for recordings), starts the installed viewer under Xvfb on a demo folder and
# once more as a file manager would through the desktop entry, and removes the package again.
# Needs root (or sudo). A package that was installed before the check stays installed.
set -euo pipefail

deb=$(realpath "$1")
id=com.zavix.viewer
wait_limit=${ZAVIX_RUN_TIMEOUT:-60}

for tool in apt-get dpkg-query Xvfb xdotool import xdg-mime gio; do
  command -v "$tool" >/dev/null || { echo "check-install: $tool is missing (scripts/setup-deps installs it)" >&2; exit 1; }
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

installed_before=false
if dpkg-query -W -f='${Status}' zavix-viewer 2>/dev/null | grep -q 'install ok installed'; then installed_before=true; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zavix-check.XXXXXX")
xvfb_pid=""
viewer_pid=""
installed=false
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

stop_process() {  # pid: ask it to end, then insist
  local pid=$1
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

cleanup() {
  stop_process "$viewer_pid"
  stop_process "$xvfb_pid"
  if $installed && ! $installed_before; then
    echo "--- apt-get remove -y zavix-viewer"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y -q zavix-viewer >"$work/remove.log" 2>&1 ||
      { cat "$work/remove.log" >&2; echo "check-install: removing the package failed" >&2; }
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "--- apt-get install $deb"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "$deb" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "check-install: apt-get install failed" >&2; exit 1; }
installed=true
tail -n 3 "$work/install.log"

# --- What the desktop knows after the package's triggers ran. ------------------------------

[ -x /usr/bin/zavix_viewer ] && [ -x /usr/bin/zavix_cli ] && [ -x /usr/bin/zavix_samplegen ] ||
  fail "the programs are not in /usr/bin"
demo=$work/demo
/usr/bin/zavix_samplegen demo "$demo" >/dev/null
# The demo's recordings are MP4 files; an RCV recording joins them.
rcv=$demo/20240501_083000_N.rcv
/usr/bin/zavix_samplegen rcv "$rcv" --duration 10 >/dev/null

typed=$(XDG_CURRENT_DESKTOP=GNOME GIO_USE_VFS=local xdg-mime query filetype "$rcv" 2>&1 || true)
[ "$typed" = application/x-zavix-rcv ] || fail "$(basename "$rcv") is typed '$typed'"
for type in application/x-zavix-rcv video/mp4; do
  grep -q "^$type=.*$id.desktop" /usr/share/applications/mimeinfo.cache ||
    fail "the desktop database does not offer the viewer for $type"
done
handler=$(xdg-mime query default application/x-zavix-rcv 2>&1 || true)
[ "$handler" = "$id.desktop" ] || fail "the default handler of RCV recordings is '$handler'"
echo "RCV typed as $typed, opened by $handler"

# --- The installed viewer on a private X server. --------------------------------------------

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "check-install: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "check-install: Xvfb did not report a display" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export ZAVIX_TILE_URL="file://$demo/tiles/{z}/{x}/{y}.png"
# The viewer's settings stay in the check's folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"

wait_for_window() {  # log: prints the window of the "Zavix Viewer" title, or fails
  local log=$1 window=""
  local deadline=$((SECONDS + wait_limit))
  while [ $SECONDS -lt $deadline ]; do
    window=$(xdotool search --onlyvisible --name '^Zavix Viewer$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && { echo "$window"; return 0; }
    if [ -n "$viewer_pid" ] && ! kill -0 "$viewer_pid" 2>/dev/null; then break; fi
    sleep 0.2
  done
  cat "$log" >&2
  return 1
}

# 1. From a shell, on the demo folder.
/usr/bin/zavix_viewer "$demo" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
if window=$(wait_for_window "$work/viewer.log"); then
  # Mapped is not yet listed and playing: give the folder's search a moment before the picture.
  sleep 6
  shot=$(dirname "$deb")/installed-viewer.png
  import -window "$window" "$shot" 2>/dev/null || true
  echo "Started on the demo folder (window $window; screenshot $shot)"
  # The task bar matches the window to the desktop entry by either part of its WM_CLASS.
  class=$(sed -n 's/^StartupWMClass=//p' "/usr/share/applications/$id.desktop")
  classed=$(xdotool search --classname "^$class\$" 2>/dev/null || true; xdotool search --class "^$class\$" 2>/dev/null || true)
  grep -qx "$window" <<<"$classed" || fail "the window's WM_CLASS is not the desktop entry's StartupWMClass '$class'"
else
  fail "no \"Zavix Viewer\" window within ${wait_limit}s on the demo folder"
fi
stop_process "$viewer_pid"
viewer_pid=""

# 2. As a file manager opens a recording: through the desktop entry's Exec line.
gio launch "/usr/share/applications/$id.desktop" "$rcv" >"$work/launch.log" 2>&1 ||
  fail "gio launch: $(cat "$work/launch.log")"
if window=$(wait_for_window "$work/launch.log"); then
  viewer_pid=$(xdotool getwindowpid "$window" 2>/dev/null || true)
  if [ -n "$viewer_pid" ]; then
    given=$(tr '\0' '\n' <"/proc/$viewer_pid/cmdline")
    grep -qxF "$rcv" <<<"$given" || fail "the launched viewer was not given $rcv"
    sleep 6
    shot=$(dirname "$deb")/installed-viewer-rcv.png
    import -window "$window" "$shot" 2>/dev/null || true
    echo "Opened $(basename "$rcv") through the desktop entry (pid $viewer_pid; screenshot $shot)"
  else
    fail "the launched viewer's window names no process"
  fi
else
  fail "no \"Zavix Viewer\" window within ${wait_limit}s when opened through the desktop entry"
fi
# Not a child of this shell: end it by its id and wait for it to go.
if [ -n "$viewer_pid" ]; then
  kill -TERM "$viewer_pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$viewer_pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$viewer_pid" 2>/dev/null || true
  viewer_pid=""
fi

if [ "$failures" -ne 0 ]; then
  echo "check-install: $failures failure(s)" >&2
  exit 1
fi
echo "check-install: ok"
