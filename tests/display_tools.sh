# Shell functions for the test scripts that run a program on a virtual display; sourced by them.

# A quiet Wine session in the run's own prefix. A session that started without a display (wineboot,
# the console tests) cannot open windows: it is ended here, so that the next Wine program starts
# one on the virtual display.
fresh_wine_session() {
  : "${WINEPREFIX:?the run needs its own WINEPREFIX}"
  export WINEDEBUG=-all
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
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/config" "$work/run"
  chmod 700 "$work/run"
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
}
