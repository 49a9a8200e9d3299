#!/bin/sh
# with-virtual-display.sh COMMAND [ARGS...]: runs the command on a virtual X display of its
# own (Xvfb, 1280x1024, 24 bits). Xvfb picks a free display number itself and tells it on a
# file descriptor (-displayfd), so test programs started at the same moment, by one ctest or
# by several, never race for one number or end up drawing on each other's display.
dir=$(mktemp -d "${TMPDIR:-/tmp}/qv-display.XXXXXX") || exit 2
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/log" 2>&1 &
xvfb=$!
tries=0
until [ -s "$dir/display" ] && grep -q '^[0-9][0-9]*$' "$dir/display"; do
  tries=$((tries + 1))
  if [ "$tries" -ge 1200 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with-virtual-display.sh: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    kill "$xvfb" 2>/dev/null
    rm -rf "$dir"
    exit 2
  fi
  sleep 0.05
done
DISPLAY=":$(cat "$dir/display")"
export DISPLAY
"$@"
rc=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$rc"
