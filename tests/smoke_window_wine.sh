#!/usr/bin/env bash
# Smoke run under Wine: the fake service and the program on a virtual display. The window titled
# "Kvarnlo" must appear and the first ads must arrive (the settings file in the prefix's roaming
# folder says "initialized": true); a screenshot is kept in the output folder.
set -u
program="$1" service="$2" port="$3" out="$4"
source "$(dirname "$0")/display_tools.sh"
fresh_wine_session
mkdir -p "$out"
rm -f "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Kvarnlo/settings.json "$out/kvarnlo-wine.png"
own_display -screen 0 1280x900x24
bash -c '
  program="$1" service="$2" port="$3" out="$4"
  wine "$service" "$port" >"$out/service.log" 2>&1 & service_pid=$!
  wine "$program" >"$out/program.log" 2>&1 & program_pid=$!
  stop() { kill "$program_pid" "$service_pid" 2>/dev/null; wait 2>/dev/null; }
  window=0 initialized=0
  for _ in $(seq 1 180); do
    sleep 1
    if ! kill -0 "$program_pid" 2>/dev/null; then echo "the program ended early"; stop; exit 1; fi
    [ "$window" = 1 ] || { xwininfo -root -tree | grep -q "\"Kvarnlo\"" && window=1; }
    if grep -qs "\"initialized\": true" "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Kvarnlo/settings.json; then
      initialized=1
      break
    fi
  done
  sleep 3  # let the list be drawn
  import -window root "$out/kvarnlo-wine.png"
  stop
  [ "$window" = 1 ] || { echo "no window titled Kvarnlo"; exit 1; }
  [ "$initialized" = 1 ] || { echo "the settings file never got \"initialized\": true"; exit 1; }
  echo "window and ads seen; screenshot $out/kvarnlo-wine.png"
' smoke "$program" "$service" "$port" "$out"
