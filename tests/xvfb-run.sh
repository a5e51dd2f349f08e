#!/usr/bin/env bash
# Runs a command on a fresh X display of its own and returns its exit status.
#   xvfb-run.sh [--wm] [--no-shm] [--size WxHxD] [--scale N] [--] command [args...]
# With --wm, openbox manages the display before the command starts. With --no-shm the server shares
# no memory with its clients (no MIT-SHM), as a display across the network. DISPLAY is exported to the
# command; everything started here is stopped by its pid afterwards.
# The toolkit's look is pinned, so that no user's settings reach the tests: GTK 3 runs on X11 with
# the Adwaita theme, without client-side decorations, one device pixel per pixel (--scale N: N) and
# the settings of a directory of the run's own; GTK 2 reads an rc file of the run's own instead of
# the system's and the user's (~/.gtkrc-2.0), and so draws with its built-in style and font. A test
# that wants another look names it itself, in its own process. The user's locale is left as it is.
set -euo pipefail

wm=0
shm=()
size=1280x1024x24
scale=1
while [[ $# -gt 0 ]]; do
  case $1 in
    --wm) wm=1; shift ;;
    --no-shm) shm=(-extension MIT-SHM); shift ;;
    --size) size=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--wm] [--no-shm] [--size WxHxD] [--scale N] [--] command..." >&2; exit 2; }

work=$(mktemp -d)
x_pid=
wm_pid=
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n $x_pid ]] && kill "$x_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/config/gtk-3.0"
cat >"$work/config/gtk-3.0/settings.ini" <<'SETTINGS'
[Settings]
gtk-theme-name=Adwaita
gtk-application-prefer-dark-theme=false
gtk-font-name=DejaVu Sans 10
gtk-enable-animations=false
SETTINGS
export XDG_CONFIG_HOME=$work/config GTK_THEME=Adwaita GTK_CSD=0 GDK_BACKEND=x11 GDK_SCALE=$scale GDK_DPI_SCALE=1
cat >"$work/gtkrc-2.0" <<'RC'
gtk-font-name = "Sans 10"
RC
export GTK2_RC_FILES=$work/gtkrc-2.0

# Each wait below ends when what it waits for has happened; the bound only guards against a hang.
hang_polls=1200 # of 0.05 s: a minute

# Xvfb picks a free display number itself and writes it to fd 3 once it accepts clients. -noreset:
# by default the server resets when its last client leaves, and refuses whoever connects meanwhile;
# openbox connecting just as a readiness probe (xprop) leaves then exits with "Failed to open the
# display".
Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset "${shm[@]}" 3>"$work/display" 2>"$work/xvfb.log" &
x_pid=$!
for _ in $(seq $hang_polls); do
  [[ -s $work/display ]] && break
  kill -0 "$x_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[[ -s $work/display ]] || { echo "Xvfb did not become ready" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"

if [[ $wm -eq 1 ]]; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # openbox is ready once it has announced itself and its work area on the root window.
  wm_ready=no
  for _ in $(seq $hang_polls); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' &&
       xprop -root _NET_WORKAREA 2>/dev/null | grep -q '='; then
      wm_ready=yes
      break
    fi
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; echo "openbox did not start" >&2; exit 1; }
    sleep 0.05
  done
  [[ $wm_ready == yes ]] || { cat "$work/openbox.log" >&2; echo "openbox did not become ready" >&2; exit 1; }

  # The first key that xdotool sends (through XTEST) on a fresh server makes XTEST's keyboard the
  # source of the core keyboard. The server announces that as a new keyboard, and openbox answers by
  # releasing all its key bindings and grabbing them again, one binding and one round trip at a time.
  # A shortcut whose keys arrive meanwhile reaches the focused program instead of openbox: Alt+F4
  # closed nothing, now and then, on a busy machine. So that first key is sent here, a Shift that
  # nothing is bound to, and the run waits until openbox has handled it: openbox handles its events
  # in order, so once it has carried out a change of the number of desktops asked after the key, the
  # bindings are back. The number is then set back as it was.
  command -v xdotool >/dev/null || { echo "$0: --wm needs xdotool" >&2; exit 1; }
  desktops() { xprop -root _NET_NUMBER_OF_DESKTOPS 2>/dev/null | awk -F' = ' 'NF == 2 { print $2 }'; }
  set_desktops() {
    xdotool set_num_desktops "$1"
    for _ in $(seq $hang_polls); do
      [[ $(desktops) == "$1" ]] && return 0
      sleep 0.05
    done
    echo "openbox did not take $1 desktops" >&2
    exit 1
  }
  xdotool key shift
  count=$(desktops)
  set_desktops $((count > 1 ? count - 1 : count + 1))
  set_desktops "$count"
fi

status=0
"$@" || status=$?
# A failed command's window manager may have a say in it: whether it still ran, and what it logged.
if [[ $status -ne 0 && -n $wm_pid ]]; then
  kill -0 "$wm_pid" 2>/dev/null && echo "openbox still runs" >&2 || echo "openbox had ended" >&2
  [[ -s $work/openbox.log ]] && { echo "openbox's log:" >&2; tail -n 20 "$work/openbox.log" >&2; }
fi
exit $status
