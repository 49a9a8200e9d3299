#!/bin/sh
# with-window-manager.sh COMMAND [ARGS...]: runs the command on the X display it is given
# (xvfb-run's) under a window manager, so that the windows it shows carry their frames and
# captions as on a desktop and the on-screen tests' pictures show them. Without the window
# manager installed the command runs alone, and the pictures have no frames.
wm=""
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable --config-file "$(dirname "$0")/openbox-rc.xml" >/dev/null 2>&1 &
  wm=$!
  # The tests that picture a frame expect one only then.
  QV_WINDOW_MANAGER=openbox
  export QV_WINDOW_MANAGER
  # A window shown before the manager holds the screen would start without its frame.
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    tries=$((tries + 1))
    [ "$tries" -ge 100 ] && break
    sleep 0.05
  done
fi
"$@"
rc=$?
[ -n "$wm" ] && kill "$wm" 2>/dev/null
exit "$rc"
