#!/usr/bin/env bash
# The Run value under Wine, read back with `reg query` after each request of the probe (which does
# what the check box does): ticking writes it, a value naming another path is rewritten at the
# start's check, a switch-off in the Task Manager's start-up tab counts as off until ticked again,
# and unticking deletes it with any switch-off. Both values start and end the run absent.
set -u
probe="$1"
source "$(dirname "$0")/display_tools.sh"
fresh_wine_session
run="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
approved="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"
fail() { echo "$1"; wineserver -k 2>/dev/null; exit 1; }
value() { wine reg query "$run" /v Kvarnlo 2>/dev/null | tr -d '\r' | sed -n 's/^ *Kvarnlo *REG_SZ *//p'; }
ask() { wine "$probe" "$1" 2>/dev/null | tr -d '\r' | head -1; }
expected="\"$(winepath -w "$probe" 2>/dev/null | tr -d '\r')\" --minimized"

wine reg delete "$run" /v Kvarnlo /f >/dev/null 2>&1
[ "$(ask check)" = off ] || fail "an entry before any was written"
[ "$(ask on)" = on ] || fail "ticking failed: $(wine "$probe" on 2>&1)"
[ "$(value)" = "$expected" ] || fail "written: [$(value)], wanted [$expected]"
[ "$(ask check)" = on ] || fail "the written entry reads as off"

wine reg add "$run" /v Kvarnlo /t REG_SZ /d '"C:\Gamla Kvarnlo\kvarnlo.exe" --minimized' /f >/dev/null 2>&1
[ "$(value)" = '"C:\Gamla Kvarnlo\kvarnlo.exe" --minimized' ] || fail "could not plant a stale value: [$(value)]"
[ "$(ask check)" = on ] || fail "a stale entry reads as off"
[ "$(value)" = "$expected" ] || fail "the stale value was not rewritten: [$(value)]"

wine reg add "$approved" /v Kvarnlo /t REG_BINARY /d 030000000000000000000000 /f >/dev/null 2>&1
[ "$(ask check)" = off ] || fail "an entry switched off in the start-up tab reads as on"
[ "$(value)" = "$expected" ] || fail "the switched-off entry was changed: [$(value)]"
[ "$(ask on)" = on ] || fail "ticking a switched-off entry failed"
wine reg query "$approved" /v Kvarnlo >/dev/null 2>&1 && fail "the switch-off stayed"

[ "$(ask off)" = off ] || fail "unticking failed"
wine reg query "$run" /v Kvarnlo >/dev/null 2>&1 && fail "the value is still there: [$(value)]"
[ "$(ask off)" = off ] || fail "unticking with no value failed"

# Unticking an entry the start-up tab switched off takes the switch-off along too.
[ "$(ask on)" = on ] || fail "ticking again failed"
wine reg add "$approved" /v Kvarnlo /t REG_BINARY /d 030000000000000000000000 /f >/dev/null 2>&1
[ "$(ask off)" = off ] || fail "unticking a switched-off entry failed"
wine reg query "$run" /v Kvarnlo >/dev/null 2>&1 && fail "the value is still there: [$(value)]"
wine reg query "$approved" /v Kvarnlo >/dev/null 2>&1 && fail "unticking left the switch-off behind"
wineserver -k 2>/dev/null
echo "the Run value written, rewritten and deleted"
