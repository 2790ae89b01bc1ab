#!/usr/bin/env bash
# Runs a Windows test program under Wine on a virtual display, for the tests that need windows
# and the shell's notification area (a Wine session without a display has neither).
set -u
source "$(dirname "$0")/display_tools.sh"
fresh_wine_session
own_display -screen 0 1280x900x24
wine "$@"
