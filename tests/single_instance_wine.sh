#!/usr/bin/env bash
# Two starts of the Windows program under Wine on a virtual display: the second hands over to the
# running copy and ends, and the running copy's window becomes the foreground window. (Wine leaves
# the X input focus to a window manager, so Windows' own idea of the foreground is what is read.)
# Then the window is closed and Kvarnlo started again at once, twice: a window opens each time.
set -u
program="$1" foreground="$2"
close="$(cd "$(dirname "$0")" && pwd)/close_window.py"
source "$(dirname "$0")/display_tools.sh"
fresh_wine_session
own_display -screen 0 1280x900x24
bash -c '
  program="$1" foreground="$2" close="$3"
  again=""
  fail() { echo "$1"; kill $first $other $again 2>/dev/null; wineserver -k 2>/dev/null; exit 1; }
  front() { wine "$foreground" 2>/dev/null | tr -d "\r"; }
  wine "$program" >/dev/null 2>&1 & first=$!
  window=""
  for _ in $(seq 1 120); do
    window=$(xdotool search --name "^Kvarnlo\$" 2>/dev/null | head -1); [ -n "$window" ] && break
    kill -0 $first 2>/dev/null || fail "the first start ended early"
    sleep 0.5
  done
  [ -n "$window" ] || fail "the first start opened no window"
  until_front() {  # PATTERN SECONDS: waits by the clock, as each look starts a Wine process
    local end=$((SECONDS + $2))
    while [ $SECONDS -lt $end ]; do case "$(front)" in $1) return 0 ;; esac; sleep 0.2; done
    return 1
  }
  # The window exists before it is sized and shown; showing it takes the foreground.
  until_front Kvarnlo 60 || fail "the first window never came to the foreground"
  # Another program takes the foreground, as when the user works elsewhere. Wait for its own
  # window, not merely for Kvarnlo to lose the foreground: while Notepad starts there is a
  # moment with no foreground window at all, and Notepad would take it after the hand-over.
  wine notepad >/dev/null 2>&1 & other=$!
  until_front "*Notepad*" 60 || fail "Notepad never came to the foreground (it is: $(front))"
  sleep 1
  until_front "*Notepad*" 5 || fail "Notepad lost the foreground by itself"
  timeout 60 wine "$program" >/dev/null 2>&1; status=$?
  [ $status -eq 0 ] || fail "the second start ended with $status"
  kill -0 $first 2>/dev/null || fail "the first start ended"
  [ "$(xdotool search --name "^Kvarnlo\$" | wc -l)" -eq 1 ] || fail "more than one window"
  until_front Kvarnlo 30 || fail "the running window did not come forward"

  # Closed as Alt+F4 closes it, and started again at once: the new start opens its own window
  # while the closed copy may still be finishing.
  for round in 1 2; do
    old=$(xdotool search --name "^Kvarnlo\$" | head -1)
    /usr/bin/python3 "$close" "$old" || fail "round $round: could not close the window"
    wine "$program" >/dev/null 2>&1 & again=$!
    new=""
    for _ in $(seq 1 120); do
      new=$(xdotool search --name "^Kvarnlo\$" 2>/dev/null | grep -vx "$old" | head -1)
      [ -n "$new" ] && break
      kill -0 $again 2>/dev/null || fail "round $round: the start right after closing ended with no window"
      sleep 0.5
    done
    [ -n "$new" ] || fail "round $round: the start right after closing opened no window"
    kill -0 $again 2>/dev/null || fail "round $round: the new copy ended"
  done
  wineserver -k 2>/dev/null; wait 2>/dev/null
  echo "the second start handed over, and a start right after closing opened its window"
' single "$program" "$foreground" "$close"
