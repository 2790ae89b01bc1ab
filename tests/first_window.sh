#!/usr/bin/env bash
# The first window at 150 % (Xft.dpi 144) on a 1920 x 1080 screen: 1150 x 760 points would be
# 1725 x 1140 pixels, taller than the screen, so the window must open 1725 wide and no taller than
# the screen. With a language ("en"), the program starts in it from its preferences.json, which it
# must read as it is.
set -u
program="$1"
language="${2:-}"
tools="$(cd "$(dirname "$0")" && pwd)/display_tools.sh"
source "$tools"
private_user_folders
preferences="$XDG_CONFIG_HOME/Kvarnlo/preferences.json"
if [ -n "$language" ]; then
  mkdir -p "$(dirname "$preferences")"
  printf '{"language": "%s"}\n' "$language" >"$preferences"
fi
own_display -screen 0 1920x1080x24
bash -c '
  source "$2"
  echo "Xft.dpi: 144" | xrdb -nocpp -merge
  "$1" >/dev/null 2>&1 & pid=$!
  geometry=""
  for _ in $(seq 1 50); do
    sleep 0.2
    id=$(xdotool search --onlyvisible --name "^Kvarnlo\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] || continue
    geometry=$(window_geometry "$id")
    break
  done
  kill "$pid" 2>/dev/null
  wait 2>/dev/null
  [ -n "$geometry" ] || { echo "no window titled Kvarnlo"; exit 1; }
  read -r width height x y <<<"$geometry"
  echo "first window at 150 % on 1920 x 1080: ${width} x ${height} at ${x},${y}"
  [ "$width" -eq 1725 ] || { echo "not 1150 points wide at 150 %"; exit 1; }
  [ $((y + height)) -le 1080 ] || { echo "the window does not fit the screen"; exit 1; }
' first_window "$program" "$tools" || exit 1
if [ -n "$language" ]; then
  [ "$(cat "$preferences")" = "{\"language\": \"$language\"}" ] &&
    [ ! -e "$preferences.damaged" ] || { echo "preferences.json was not read as it is"; exit 1; }
fi
