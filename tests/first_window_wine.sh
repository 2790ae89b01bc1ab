#!/usr/bin/env bash
# The first window under Wine at 150 % (LogPixels 144) on a 1920 x 1080 screen: 1150 x 760 points
# would be 1725 x 1140 pixels, taller than the screen, so the window must open shorter, with its
# client area wholly on the screen. The prefix's own scale is put back afterwards.
set -u
program="$1"
tools="$(cd "$(dirname "$0")" && pwd)/display_tools.sh"
source "$tools"
fresh_wine_session
key='HKCU\Control Panel\Desktop'
wine reg add "$key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
restore() {
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  wine reg delete "$key" /v LogPixels /f >/dev/null 2>&1
  wineserver -w 2>/dev/null
}
at_exit restore
fresh_wine_session  # the next session reads the new scale
own_display -screen 0 1920x1080x24
bash -c '
  source "$2"
  wine "$1" >/dev/null 2>&1 & pid=$!
  geometry=""
  for _ in $(seq 1 100); do
    sleep 0.2
    # The shown window: it exists hidden, at another size, before it is placed.
    id=$(xdotool search --onlyvisible --name "^Kvarnlo\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] || continue
    sleep 0.5
    geometry=$(window_geometry "$id")
    break
  done
  kill "$pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "$geometry" ] || { echo "no window titled Kvarnlo"; exit 1; }
  read -r width height x y <<<"$geometry"
  echo "first window at 150 % on 1920 x 1080: ${width} x ${height} at ${x},${y}"
  [ "$width" -eq 1725 ] || { echo "not 1150 points wide at 150 %"; exit 1; }
  [ "$height" -lt 1140 ] && [ $((y + height)) -le 1080 ] && [ "$x" -ge 0 ] && [ "$y" -ge 0 ] ||
    { echo "the window does not fit the screen"; exit 1; }
' first_window "$program" "$tools"
