#!/usr/bin/env bash
# On a display without GLX there is no OpenGL at all: the program must end with a non-zero
# status and say why on the error output.
set -u
program="$1"
source "$(dirname "$0")/display_tools.sh"
private_user_folders
own_display -extension GLX
errors="$work/errors.txt"
timeout 20 "$program" 2>"$errors"
status=$?
cat "$errors"
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || { echo "status $status: not a failure to start"; exit 1; }
grep -q "OpenGL" "$errors" || { echo "the error output does not say why"; exit 1; }
echo "ended with status $status and said why"
