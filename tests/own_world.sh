#!/usr/bin/env bash
# Runs a desktop test in a world of its own: its own runtime folder (mode 0700), with --display its
# own virtual display (Xvfb options in --xvfb, by default "-screen 0 1280x900x24"), with --bus its
# own session bus, with --wine a Wine session with none of Kvarnlo's files or registry values left
# in WINEPREFIX; all of it is ended and removed when the test ends, passed or failed.
#   own_world.sh [--wine] [--display] [--xvfb 'OPTIONS'] [--bus] -- COMMAND [ARGUMENT...]
set -u
source "$(dirname "$0")/display_tools.sh"
display=0 bus=0 wine=0 xvfb=()
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=1 ;;
    --xvfb) display=1; read -ra xvfb <<<"$2"; shift ;;
    --bus) bus=1 ;;
    --wine) wine=1 ;;
    --) shift; break ;;
    *) echo "own_world.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
own_runtime_dir
[ "$wine" = 0 ] || fresh_wine_session
[ "$display" = 0 ] || own_display "${xvfb[@]}"
[ "$bus" = 0 ] || own_session_bus
"$@"
