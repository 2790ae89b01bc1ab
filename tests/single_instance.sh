#!/usr/bin/env bash
# Two real starts on one settings folder, under Xvfb with a private session bus: the second hands
# over and ends, the first keeps running and takes the focus back. Then the same without a bus,
# where the lock file in the runtime folder stops the second start, and a first start with a bus
# and a second without one (a session whose bus the second cannot reach).
set -u
program="$1"
source "$(dirname "$0")/display_tools.sh"
private_user_folders
own_display -screen 0 1280x900x24
own_session_bus
bash -c '
  program="$1"
  fail() { echo "$1"; kill $first $other 2>/dev/null; exit 1; }
  kvarnlo_window() { xdotool search --name "^Kvarnlo\$" 2>/dev/null | head -1; }
  run_pair() {  # $1: what the run is called; $2: another bus address for the second start
    "$program" & first=$!
    window=""
    for _ in $(seq 1 100); do
      window=$(kvarnlo_window); [ -n "$window" ] && break
      kill -0 $first 2>/dev/null || fail "$1: the first start ended early"
      sleep 0.2
    done
    [ -n "$window" ] || fail "$1: the first start opened no window"
    # The window exists before it is sized and shown, and showing it takes the focus: wait for
    # that, or it could take the focus back from the other window by itself.
    for _ in $(seq 1 100); do [ "$(xdotool getwindowfocus)" = "$window" ] && break; sleep 0.1; done
    [ "$(xdotool getwindowfocus)" = "$window" ] || fail "$1: the first window never took the focus"
    # Another window takes the focus, as when the user works elsewhere.
    xmessage -name other "elsewhere" & other=$!
    for _ in $(seq 1 50); do
      w=$(xdotool search --classname "^other\$" 2>/dev/null | head -1); [ -n "$w" ] && break; sleep 0.1
    done
    xdotool windowfocus --sync "$w" || fail "$1: could not focus the other window"
    [ "$(xdotool getwindowfocus)" != "$window" ] || fail "$1: Kvarnlo kept the focus"
    started=$(date +%s%N)
    DBUS_SESSION_BUS_ADDRESS="${2:-$DBUS_SESSION_BUS_ADDRESS}" timeout 20 "$program"; status=$?
    [ $status -eq 0 ] || fail "$1: the second start ended with $status"
    kill -0 $first 2>/dev/null || fail "$1: the first start ended"
    [ "$(xdotool search --name "^Kvarnlo\$" | wc -l)" -eq 1 ] || fail "$1: more than one window"
  }
  run_pair "with a bus"
  # The raise wakes the sleeping window at once: within 2 s of the second start, well within the
  # 5 s the window would otherwise sleep.
  focused=""
  while [ $(( ($(date +%s%N) - started) / 1000000 )) -lt 2000 ]; do
    focused=$(xdotool getwindowfocus); [ "$focused" = "$window" ] && break; sleep 0.1
  done
  [ "$focused" = "$window" ] || fail "the running window did not come forward"
  kill $first $other; wait 2>/dev/null

  # The copy that owns the name holds the lock file too: a start that reaches no bus meets it.
  run_pair "first with a bus, second without" unix:path=/nonexistent/bus
  kill $first $other; wait 2>/dev/null

  # No bus at all: the lock file stops the second start.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
  run_pair "without a bus"
  kill $first $other; wait 2>/dev/null
  echo "one copy with a bus, without one and with only the first on a bus"
' single "$program"
