#!/usr/bin/env bash
# Closing the window and starting again at once opens a window every time, though the closing
# copy still finishes a save on a slow disk (a preloaded shim makes its fsync slow, and the copy
# is then held still for as long as the new start takes): with a session bus, and without one
# (the lock file).
set -u
program="$1" service="$2" port="$3" shim="$4"
close="$(cd "$(dirname "$0")" && pwd)/close_window.py"
source "$(dirname "$0")/display_tools.sh"
private_user_folders
own_display -screen 0 1280x900x24
own_session_bus
bash -c '
  program="$1" service="$2" port="$3" shim="$4" close="$5"
  "$service" "$port" >/dev/null & fake=$!
  first="" second=""
  fail() { echo "$1"; kill -CONT $first 2>/dev/null; kill $fake $first $second 2>/dev/null; exit 1; }
  window_of() {  # the Kvarnlo window of process $1
    xdotool search --all --pid "$1" --name "^Kvarnlo\$" 2>/dev/null | head -1
  }
  saving() { ls -A "$XDG_CONFIG_HOME/Kvarnlo" 2>/dev/null | grep -q "^\.settings\.json\."; }
  round() {  # $1: what the round is called
    rm -rf "$XDG_CONFIG_HOME/Kvarnlo"
    LD_PRELOAD="$shim" KVARNLO_SYNC_DELAY_MS=2500 "$program" & first=$!
    window=""
    for _ in $(seq 1 100); do
      window=$(window_of $first); [ -n "$window" ] && break
      kill -0 $first 2>/dev/null || fail "$1: the first start ended early"
      sleep 0.2
    done
    [ -n "$window" ] || fail "$1: the first start opened no window"
    # Ticking the default municipality saves; its temporary file is there while it syncs.
    for _ in $(seq 1 100); do saving && break; sleep 0.1; done
    saving || fail "$1: no save on its way"
    /usr/bin/python3 "$close" "$window" || fail "$1: could not close the window"
    # Once its window is gone, the closing copy is held still: a close that takes longer than a
    # new start waits for a copy to go (a save stuck on the disk) must have given up the claim.
    for _ in $(seq 1 100); do [ -z "$(window_of $first)" ] && break; sleep 0.1; done
    [ -z "$(window_of $first)" ] || fail "$1: the closed window stayed"
    kill -STOP $first
    "$program" & second=$!
    shown=""
    for _ in $(seq 1 100); do
      shown=$(window_of $second); [ -n "$shown" ] && break
      kill -0 $second 2>/dev/null || { wait $second; fail "$1: the second start ended ($?) with no window"; }
      sleep 0.2
    done
    [ -n "$shown" ] || fail "$1: the second start opened no window"
    kill -CONT $first
    for _ in $(seq 1 100); do kill -0 $first 2>/dev/null || break; sleep 0.1; done
    kill -0 $first 2>/dev/null && fail "$1: the closed copy did not end"
    kill -0 $second 2>/dev/null || fail "$1: the second start ended"
    kill $second; wait $second 2>/dev/null
  }
  round "with a bus"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
  round "without a bus"
  kill $fake; wait 2>/dev/null
  echo "a start right after closing opens its window, with and without a bus"
' restart "$program" "$service" "$port" "$shim" "$close"
