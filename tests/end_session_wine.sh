#!/usr/bin/env bash
# The end of the desktop session under Wine, with a settings save still on its way to the disk:
# first as Windows ends a session (WM_QUERYENDSESSION, WM_ENDSESSION, then the process is
# ended), then through Wine's own `wineboot --end-session`. Both times the save must be on disk.
set -u
probe="$1" sender="$2"
source "$(dirname "$0")/display_tools.sh"
fresh_wine_session
own_display -screen 0 1280x900x24
bash -c '
  probe="$1" sender="$2"
  settings() { ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Kvarnlo/settings.json 2>/dev/null; }
  saved() { grep -qs "sparad-vid-utloggning" $(settings) /dev/null; }
  fail() { echo "$1"; kill "$pid" 2>/dev/null; wait 2>/dev/null; exit 1; }

  rm -f $(settings)
  wine "$probe" & pid=$!
  wine "$sender" || fail "ending the session as Windows does failed"
  wait "$pid" 2>/dev/null
  saved || fail "the save queued before WM_ENDSESSION is not on disk"
  echo "WM_QUERYENDSESSION/WM_ENDSESSION: the save is on disk"

  rm -f $(settings)
  wine "$probe" & pid=$!
  for _ in $(seq 1 100); do
    # Shown only once it is set up, the end of the session included.
    [ -n "$(xdotool search --onlyvisible --name "^Kvarnlo\$" 2>/dev/null)" ] && break
    sleep 0.1
  done
  [ -z "$(settings)" ] || fail "the save landed before the session ended: nothing to prove"
  # Starting wineboot itself now and then fails under load ("could not be started"): once more.
  for _ in 1 2; do
    wineboot --end-session 2>/dev/null
    for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null || break
  done
  kill -0 "$pid" 2>/dev/null && fail "the program still runs after wineboot --end-session"
  saved || fail "the save queued before wineboot --end-session is not on disk"
  echo "wineboot --end-session: the program ended and the save is on disk"
' end_session "$probe" "$sender"
