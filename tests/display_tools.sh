# Shell functions for the test scripts that run a program on a virtual display; sourced by them.
# Each desktop test owns its world, so that ctest can run them side by side:
#
#   at_exit 'COMMAND'       runs COMMAND when the script ends, however it ends (a failed check, an
#                           error, INT or TERM); the last one registered runs first.
#   own_display [OPTION...] starts Xvfb on a display number it picks itself (-displayfd: no
#                           race with another test for a free number) and exports DISPLAY. The
#                           options go to Xvfb, by default "-screen 0 1280x900x24"; it never
#                           resets, so xrdb settings last between clients.
#   own_runtime_dir         a new XDG_RUNTIME_DIR of mode 0700 for the run: the one-copy lock and
#                           the accessibility bus's socket live there, apart from every other test.
#   own_session_bus         a private session bus (dbus-daemon) in the run's own runtime folder
#                           (made here if the script has none yet); exports
#                           DBUS_SESSION_BUS_ADDRESS. Services it starts, such as the accessibility
#                           bus, end with it.
#   private_user_folders    settings, kept lists, cache and runtime folder in a temporary folder
#                           ($work), for a test that starts the real program.
#   fresh_wine_session      Wine in the run's own WINEPREFIX with none of Kvarnlo's files and
#                           registry values left from an earlier run, and the same at the end.
#
# tests/own_world.sh wraps a command in these for tests that CMake starts directly (Python ones).
# All of them clean up through at_exit; a script that sets a trap of its own on EXIT replaces it.

# A quiet Wine session in the run's own prefix, with none of Kvarnlo's settings, kept lists or
# log-on values left from an earlier run, also when it failed; the same cleaning at the end. A
# session that started without a display (wineboot, the console tests) cannot open windows: it is
# ended here, so that the next Wine program starts one on the virtual display.
fresh_wine_session() {
  : "${WINEPREFIX:?the run needs its own WINEPREFIX}"
  export WINEDEBUG=-all
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  forget_kvarnlo_in_wine
  # At the end the display may be gone already: the cleaning needs none.
  at_exit 'wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; DISPLAY= forget_kvarnlo_in_wine'
}

# Kvarnlo's own files and registry values in the prefix: settings, kept lists, the log-on entry
# and the start-up tab's switch for it.
forget_kvarnlo_in_wine() {
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Kvarnlo \
    "$WINEPREFIX"/drive_c/users/*/AppData/Local/Kvarnlo
  local key
  for key in 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' \
    'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run'; do
    wine reg delete "$key" /v Kvarnlo /f >/dev/null 2>&1
  done
  # reg leaves its session running; the next program may need one on a display.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
}

# The size of X window $1 and its upper-left corner on the screen: "width height x y".
window_geometry() {
  xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2}
    /Width/ {w=$2} /Height/ {h=$2} END {print w+0, h+0, x+0, y+0}'
}

# Private user folders for one run: settings, kept lists and the runtime folder (the one-copy
# lock) in a temporary folder ($work), removed when the script ends.
private_user_folders() {
  work="$(mktemp -d)"
  at_exit "rm -rf '$work'"
  mkdir -p "$work/config" "$work/run"
  chmod 700 "$work/run"
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
  own_runtime="$work/run"
}

kvarnlo_exit_commands=()
kvarnlo_on_exit() {
  local status=$? i
  trap - EXIT
  for ((i = ${#kvarnlo_exit_commands[@]} - 1; i >= 0; i--)); do
    eval "${kvarnlo_exit_commands[i]}" || true
  done
  exit "$status"
}
at_exit() {
  kvarnlo_exit_commands+=("$1")
  trap kvarnlo_on_exit EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM HUP
}

own_display() {
  local options=("$@")
  [ ${#options[@]} -gt 0 ] || options=(-screen 0 1280x900x24)
  local fifo_dir number pid
  fifo_dir="$(mktemp -d)"
  mkfifo "$fifo_dir/display"
  # Xvfb writes the number it took to the descriptor once it accepts clients.
  Xvfb -displayfd 3 -nolisten tcp -noreset "${options[@]}" 3>"$fifo_dir/display" >/dev/null 2>&1 &
  pid=$!
  at_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null"
  read -r -t 60 number <"$fifo_dir/display"
  rm -rf "$fifo_dir"
  if [ -z "${number:-}" ]; then
    echo "Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  unset XAUTHORITY
}

own_runtime_dir() {
  own_runtime="$(mktemp -d)"
  chmod 700 "$own_runtime"
  at_exit "rm -rf '$own_runtime'"
  export XDG_RUNTIME_DIR="$own_runtime"
}

own_session_bus() {
  [ -n "${own_runtime:-}" ] || own_runtime_dir
  local out
  # The daemon puts its standard streams on /dev/null once it is ready, which ends the read here.
  out="$(dbus-daemon --session --fork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    --print-address=1 --print-pid=1)" || { echo "no session bus" >&2; exit 1; }
  local address pid
  { read -r address; read -r pid; } <<<"$out"
  at_exit "kill $pid 2>/dev/null"
  export DBUS_SESSION_BUS_ADDRESS="$address"
}
