#!/usr/bin/env bash
# Runs a Windows test program under Wine on a virtual display, for the tests that need windows
# and the shell's notification area (a Wine session without a display has neither).
set -u
source "$(dirname "$0")/display_tools.sh"
fresh_wine_session
xvfb-run -a -n "${KVARNLO_XVFB_FROM:-99}" -s "-screen 0 1280x900x24" wine "$@"
status=$?
wineserver -k 2>/dev/null
exit $status
