#!/bin/sh
# with-window-manager.sh COMMAND [ARGS...]: runs the command on the X display it is given
# (the virtual display's) under a window manager, so that the windows it shows carry their frames and
# captions as on a desktop and the on-screen tests' pictures show them. Without the window
# manager installed the command runs alone, and the pictures have no frames.
wm=""
wmpid=""
if command -v openbox >/dev/null 2>&1; then
  openbox --sm-disable --config-file "$(dirname "$0")/openbox-rc.xml" >/dev/null 2>&1 &
  wm=$!
  wmpid=$wm
  # A window shown before the manager holds the screen would start without its frame. On a
  # loaded machine the manager can take many seconds to start, so wait for it for up to a
  # minute, and only while it is still running.
  tries=0
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 1200 ] || ! kill -0 "$wm" 2>/dev/null; then
      wm=""
      break
    fi
    sleep 0.05
  done
  # The tests that picture a frame expect one only when the manager holds the screen.
  if [ -n "$wm" ]; then
    QV_WINDOW_MANAGER=openbox
    export QV_WINDOW_MANAGER
  else
    echo "with-window-manager.sh: the window manager did not start; windows have no frames" >&2
  fi
fi
"$@"
rc=$?
[ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
exit "$rc"
