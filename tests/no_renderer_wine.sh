#!/usr/bin/env bash
# Where nothing can draw (under Wine, a display without GLX gives Direct3D nothing to run on),
# the program says why in a message box titled "Kvarnlo" instead of ending silently; once the
# box is closed it ends with a non-zero status. A screenshot of the box is kept.
set -u
program="$1" out="$2"
source "$(dirname "$0")/display_tools.sh"
fresh_wine_session
mkdir -p "$out"
rm -f "$out/no-renderer-wine.png"
own_display -screen 0 1024x768x24 -extension GLX
bash -c '
  program="$1" out="$2"
  wine "$program" & pid=$!
  box=""
  for _ in $(seq 1 60); do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "ended ($?) without a message box"; exit 1; }
    box=$(xdotool search --onlyvisible --name "^Kvarnlo\$" 2>/dev/null | head -n 1)
    [ -n "$box" ] && break
  done
  [ -n "$box" ] || { echo "no message box"; kill "$pid"; exit 1; }
  sleep 1
  import -window root "$out/no-renderer-wine.png"
  xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
  for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.5; done
  if kill -0 "$pid" 2>/dev/null; then echo "still running after the box was closed"; kill "$pid"; exit 1; fi
  wait "$pid"; status=$?
  [ "$status" -ne 0 ] || { echo "ended with status 0"; exit 1; }
  echo "message box shown, then ended with status $status; screenshot $out/no-renderer-wine.png"
' no_renderer "$program" "$out"
