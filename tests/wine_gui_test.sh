#!/usr/bin/env bash
# Runs a Windows test program that opens windows, under Wine on a virtual display of its own.
# KVARNLO_XVFB_SERVERNUM sets the first display number tried (xvfb-run's default is 99).
set -u
: "${WINEPREFIX:?the test needs its own WINEPREFIX}"
# A Wine session that started without a display (wineboot, the console tests) cannot open
# windows: end it so that this program's session starts on the virtual display.
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
exec xvfb-run -n "${KVARNLO_XVFB_SERVERNUM:-99}" -a -s "-screen 0 1280x900x24" wine "$@"
