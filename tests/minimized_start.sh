#!/usr/bin/env bash
# A start with --minimized under Xvfb with a window manager (Openbox): the window is iconified
# (WM_STATE Iconic, _NET_WM_STATE_HIDDEN) and takes no focus; a second start hands over and the
# window comes up, no longer iconified, and in front.
set -u
program="$1"
source "$(dirname "$0")/display_tools.sh"
private_user_folders
own_display -screen 0 1280x900x24
own_session_bus
bash -c '
  program="$1"
  fail() { echo "$1"; kill $first $wm 2>/dev/null; exit 1; }
  openbox --sm-disable >/dev/null 2>&1 & wm=$!
  # Under load Openbox can take seconds; a window mapped before it manages the screen is never
  # iconified.
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
  for _ in $(seq 1 300); do wm_up && break; sleep 0.1; done
  wm_up || fail "the window manager did not start"
  "$program" --minimized & first=$!
  window=""
  for _ in $(seq 1 100); do
    window=$(xdotool search --name "^Kvarnlo\$" 2>/dev/null | head -1)
    [ -n "$window" ] && xprop -id "$window" WM_STATE 2>/dev/null | grep -q "window state" && break
    kill -0 $first 2>/dev/null || fail "the start ended early"
    sleep 0.2
  done
  [ -n "$window" ] || fail "no window"
  sleep 1  # the window manager has had its say
  state() { xprop -id "$window" WM_STATE _NET_WM_STATE 2>/dev/null; }
  state | grep -q "window state: Iconic" || fail "not iconified: $(state)"
  state | grep -q "_NET_WM_STATE_HIDDEN" || fail "not hidden: $(state)"
  [ "$(xdotool getwindowfocus 2>/dev/null)" != "$window" ] || fail "the minimised window took the focus"

  timeout 20 "$program"; status=$?
  [ $status -eq 0 ] || fail "the second start ended with $status"
  kill -0 $first 2>/dev/null || fail "the first start ended"
  for _ in $(seq 1 50); do state | grep -q "window state: Normal" && break; sleep 0.1; done
  state | grep -q "window state: Normal" || fail "not raised: $(state)"
  state | grep -q "_NET_WM_STATE_HIDDEN" && fail "still hidden: $(state)"
  for _ in $(seq 1 50); do [ "$(xdotool getwindowfocus)" = "$window" ] && break; sleep 0.1; done
  [ "$(xdotool getwindowfocus)" = "$window" ] || fail "the raised window has no focus"
  kill $first $wm; wait 2>/dev/null
  echo "started iconified, raised by the second start"
' minimized "$program"
