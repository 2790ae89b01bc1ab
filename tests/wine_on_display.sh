#!/usr/bin/env bash
# Runs a Windows test program under Wine on a virtual display; its exit status is the result.
set -u
: "${WINEPREFIX:?the run needs its own WINEPREFIX}"
export WINEDEBUG=-all
# A Wine session started without a display cannot open windows: end it first.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
xvfb-run -a -n "${KVARNLO_XVFB_FROM:-99}" -s "-screen 0 1280x900x24" wine "$@"
status=$?
wineserver -k 2>/dev/null
exit $status
