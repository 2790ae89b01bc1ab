#!/usr/bin/env bash
# A start with --minimized under Wine on a virtual display: the window is minimised (IsIconic) and
# not in the foreground; a second start hands over and the window is restored and in front.
set -u
program="$1" probe="$2"
source "$(dirname "$0")/display_tools.sh"
fresh_wine_session
own_display -screen 0 1280x900x24
bash -c '
  program="$1" probe="$2"
  fail() { echo "$1"; kill $first 2>/dev/null; wineserver -k 2>/dev/null; exit 1; }
  look() { wine "$probe" "$@" 2>/dev/null | tr -d "\r"; }
  until_look() {  # WANTED SECONDS [ARG]: waits by the clock, as each look starts a Wine process
    local end=$((SECONDS + $2))
    while [ $SECONDS -lt $end ]; do [ "$(look ${3:-})" = "$1" ] && return 0; sleep 0.3; done
    return 1
  }
  wine "$program" --minimized >/dev/null 2>&1 & first=$!
  end=$((SECONDS + 60))
  while [ $SECONDS -lt $end ] && [ "$(look --iconic)" = none ]; do
    kill -0 $first 2>/dev/null || fail "the start ended early"
    sleep 0.5
  done
  sleep 2  # shown and settled
  [ "$(look --iconic)" = iconic ] || fail "the window is not minimised: $(look --iconic)"
  [ "$(look)" != Kvarnlo ] || fail "the minimised window took the foreground"
  timeout 60 wine "$program" >/dev/null 2>&1; status=$?
  [ $status -eq 0 ] || fail "the second start ended with $status"
  kill -0 $first 2>/dev/null || fail "the first start ended"
  until_look shown 30 --iconic || fail "the window was not restored: $(look --iconic)"
  until_look Kvarnlo 30 || fail "the restored window is not in front: $(look)"
  wineserver -k 2>/dev/null; wait 2>/dev/null
  echo "started minimised, restored by the second start"
' minimized "$program" "$probe"
