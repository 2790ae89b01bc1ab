#!/usr/bin/env bash
# On a display without GLX there is no OpenGL at all: the program must end with a non-zero
# status and say why on the error output.
set -u
program="$1"
export XDG_CONFIG_HOME="$(mktemp -d)"
export XDG_CACHE_HOME="$XDG_CONFIG_HOME/cache"
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
errors="$XDG_CONFIG_HOME/errors.txt"
xvfb-run -a -n "${KVARNLO_XVFB_FROM:-99}" -s "-extension GLX" timeout 20 "$program" 2>"$errors"
status=$?
cat "$errors"
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || { echo "status $status: not a failure to start"; exit 1; }
grep -q "OpenGL" "$errors" || { echo "the error output does not say why"; exit 1; }
echo "ended with status $status and said why"
