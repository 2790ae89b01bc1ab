#!/usr/bin/env bash
# The per-user installer under Wine on a virtual display, each case in a Wine prefix of its own
# that is removed when the case ends, however it ends. The installers wrap the smoke program, which
# talks only to the loopback fake service.
#   install    a silent install: the files, the Start menu shortcut and its target, the uninstall
#              entry (read with `wine reg query`), and the shortcut starts the program's window;
#   update     a lower version runs with the user's settings; a copy that does not close stops the
#              update after 10 s with nothing changed; one that closes is replaced, started again
#              minimised, and settings.json and the log-on entry are untouched;
#   uninstall  files, shortcut, entry and a log-on entry that starts this copy go (a running copy
#              is closed first); one naming another copy stays, and so does settings.json.
# Usage: installer_wine.sh CASE SETUP OLDER_SETUP PROGRAM VERSION WINDOW_PROBE
set -u
tests="$(cd "$(dirname "$0")" && pwd)"
. "$tests/display_tools.sh"
work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
# Every Wine process of the prefix goes with its server; then the prefix itself.
at_exit 'rm -rf "$work"'
at_exit 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null'
own_display -screen 0 1280x900x24
case_name="$1" setup="$2" older_setup="$3" program="$4" version="$5" probe="$6"

fail() { echo "$case_name: $*"; exit 1; }
wineboot --init >/dev/null 2>&1 || fail "no Wine prefix"
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
[ -d "$user_dir" ] || fail "no user folder in the prefix"
install_dir="$user_dir/AppData/Local/Programs/Kvarnlo"
windows_install_dir="C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Kvarnlo"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kvarnlo.lnk"
settings="$user_dir/AppData/Roaming/Kvarnlo/settings.json"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kvarnlo'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
approved_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'

# The value NAME under KEY as `reg query` prints it, or nothing.
value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -nE "s/^ +$2 +REG_[A-Z_]+ +//p"
}
has_value() { wine reg query "$1" /v "$2" >/dev/null 2>&1; }
windows() { xdotool search --name '^Kvarnlo$' 2>/dev/null; }
wait_for_window() {  # SECONDS: a Kvarnlo window appears
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do [ -n "$(windows)" ] && return 0; sleep 0.5; done
  return 1
}
wait_for_exit() {  # PID SECONDS
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do kill -0 "$1" 2>/dev/null || return 0; sleep 0.2; done
  return 1
}
plant_settings() {
  mkdir -p "$(dirname "$settings")"
  printf '%s\n' '{"selected": ["HGwg_unG_TsG"], "favorites": ["29000001"], "seen": ["29000001"],' \
    ' "notify": true, "initialized": true}' >"$settings"
  cp "$settings" "$work_copy"
}
work_copy="$work/settings-copy"
# The uninstaller runs from a copy in the temporary folder and returns at once: wait for the
# prefix's last process instead.
uninstall() {
  wine "$install_dir/uninstall.exe" /S || fail "the uninstaller ended with $?"
  timeout 120 wineserver -w || fail "the uninstall did not end within 120 s"
}

case "$case_name" in
install)
  wine "$setup" /S || fail "the silent install ended with $?"
  for f in kvarnlo.exe README.md LICENSES.txt uninstall.exe; do
    [ -f "$install_dir/$f" ] || fail "$f is not in $install_dir"
  done
  cmp -s "$install_dir/kvarnlo.exe" "$program" || fail "the installed kvarnlo.exe is not the program"
  [ -f "$shortcut" ] || fail "no Start menu shortcut"
  target="$(python3 "$tests/lnk_target.py" "$shortcut")" || fail "the shortcut cannot be read"
  [ "$target" = "$windows_install_dir\\kvarnlo.exe" ] || fail "the shortcut points at [$target]"
  # Wine's shortcuts keep no properties; the test build records what it handed to the store.
  test_key='HKCU\Software\Kvarnlo installer test'
  [ "$(value "$test_key" key)" = "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 5" ] ||
    fail "the shortcut's property key was [$(value "$test_key" key)]"
  [ "$(value "$test_key" value)" = "se.kvarnlo.Kvarnlo" ] ||
    fail "the shortcut's application id was [$(value "$test_key" value)]"

  size_kb=$(($(cat "$install_dir"/* | wc -c) / 1024))
  while read -r name expected; do
    got="$(value "$uninstall_key" "$name")"
    [ "$got" = "$expected" ] || fail "the uninstall entry's $name is [$got], wanted [$expected]"
  done <<EOF
DisplayName Kvarnlo
DisplayVersion $version
Publisher Kvarnlo
DisplayIcon $windows_install_dir\\kvarnlo.exe,0
UninstallString "$windows_install_dir\\uninstall.exe"
QuietUninstallString "$windows_install_dir\\uninstall.exe" /S
EOF
  estimated=$(($(value "$uninstall_key" EstimatedSize)))
  [ "$estimated" -ge $((size_kb - 2)) ] && [ "$estimated" -le $((size_kb + 2)) ] ||
    fail "EstimatedSize is $estimated KB, the files take $size_kb KB"

  # Started as the Start menu starts it: through the shortcut.
  wine start /unix "$shortcut" >/dev/null 2>&1 || fail "the shortcut could not be started"
  wait_for_window 90 || fail "the installed program showed no window"
  echo "installed: files, shortcut, uninstall entry and the program's window"
  ;;

update)
  wine "$older_setup" /S || fail "the older version's install ended with $?"
  [ "$(value "$uninstall_key" DisplayVersion)" = 0.9 ] || fail "the older version is not installed"
  cp "$install_dir/kvarnlo.exe" "$work_copy.older"
  plant_settings
  logon="\"$windows_install_dir\\kvarnlo.exe\" --minimized"
  wine reg add "$run_key" /v Kvarnlo /t REG_SZ /d "$logon" /f >/dev/null 2>&1

  wine "$install_dir/kvarnlo.exe" >/dev/null 2>&1 &
  running=$!
  wait_for_window 90 || fail "the older version showed no window"
  # A copy that does not answer (stopped here) is given 10 s; the update then stops, and says so
  # by its exit code in a silent run, with nothing replaced.
  kill -STOP $running
  started=$SECONDS
  wine "$setup" /S
  status=$?
  took=$((SECONDS - started))
  kill -CONT $running
  [ $status -eq 3 ] || fail "an update over a copy that does not close ended with $status"
  [ $took -ge 10 ] || fail "the update gave up after $took s, before 10 s"
  cmp -s "$install_dir/kvarnlo.exe" "$work_copy.older" || fail "the stopped copy's program was replaced"
  [ "$(value "$uninstall_key" DisplayVersion)" = 0.9 ] || fail "the stopped update changed the entry"
  # The close asked for meanwhile is taken once the copy runs again.
  wait_for_exit $running 30 || fail "the copy did not close on the installer's request"

  wine "$install_dir/kvarnlo.exe" >/dev/null 2>&1 &
  running=$!
  wait_for_window 90 || fail "the older version showed no window the second time"
  wine "$setup" /S || fail "the update ended with $?"
  # Wine may signal the process's end a moment before its Unix process is gone.
  wait_for_exit $running 5 || fail "the running copy is still there after the update"
  cmp -s "$install_dir/kvarnlo.exe" "$program" || fail "the program was not replaced"
  [ "$(value "$uninstall_key" DisplayVersion)" = "$version" ] || fail "the entry's version is old"
  cmp -s "$settings" "$work_copy" || fail "settings.json changed: $(cat "$settings")"
  [ "$(value "$run_key" Kvarnlo)" = "$logon" ] || fail "the log-on entry is [$(value "$run_key" Kvarnlo)]"
  # The closed copy comes back, minimised as after log-on (Wine without a window manager keeps a
  # minimised window off the X screen: Windows' own view is read).
  end=$((SECONDS + 90))
  until [ "$(wine "$probe" --iconic 2>/dev/null | tr -d '\r')" = iconic ]; do
    [ $SECONDS -lt $end ] || fail "the updated program was not started again, minimised"
    sleep 0.5
  done
  echo "updated over a running copy: closed, replaced and started again; settings.json unchanged"
  ;;

uninstall)
  # A log-on entry of another copy (an unpacked zip) is that copy's.
  wine "$setup" /S || fail "the install ended with $?"
  plant_settings
  other='"C:\Gamla Kvarnlo\kvarnlo.exe" --minimized'
  wine reg add "$run_key" /v Kvarnlo /t REG_SZ /d "$other" /f >/dev/null 2>&1
  uninstall
  [ "$(value "$run_key" Kvarnlo)" = "$other" ] || fail "another copy's log-on entry was removed"

  # This copy's entry, switched off in the Task Manager, with the program running.
  wine "$setup" /S || fail "the second install ended with $?"
  # Windows compares paths without regard to case, and so does the uninstaller.
  upper="$(echo "$windows_install_dir" | tr '[:lower:]' '[:upper:]')"
  wine reg add "$run_key" /v Kvarnlo /t REG_SZ /d "\"$upper\\KVARNLO.EXE\" --minimized" /f >/dev/null 2>&1
  wine reg add "$approved_key" /v Kvarnlo /t REG_BINARY /d 030000000000000000000000 /f >/dev/null 2>&1
  wine "$install_dir/kvarnlo.exe" >/dev/null 2>&1 &
  running=$!
  wait_for_window 90 || fail "the installed program showed no window"
  uninstall
  wait_for_exit $running 5 || fail "the running copy is still there after the uninstall"
  [ -e "$install_dir" ] && fail "the program folder is still there: $(ls "$install_dir")"
  [ -e "$shortcut" ] && fail "the shortcut is still there"
  wine reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
  has_value "$run_key" Kvarnlo && fail "the log-on entry is still there"
  has_value "$approved_key" Kvarnlo && fail "the log-on entry's switch-off is still there"
  cmp -s "$settings" "$work_copy" || fail "settings.json did not stay as it was"
  echo "uninstalled: files, shortcut, entry and log-on entry gone; settings.json kept"
  ;;

*) fail "no such case" ;;
esac
