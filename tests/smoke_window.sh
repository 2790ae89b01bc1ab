#!/usr/bin/env bash
# Smoke test: the built program opens its window under Xvfb and is still running after 3 seconds.
set -u
program="$1"
source "$(dirname "$0")/display_tools.sh"
private_user_folders
own_display
sh -c '
  "$0" & pid=$!
  sleep 3
  if ! kill -0 $pid 2>/dev/null; then echo "the program ended early"; exit 1; fi
  if ! xwininfo -root -tree | grep -q "\"Kvarnlo\""; then echo "no window titled Kvarnlo"; kill $pid; exit 1; fi
  # The icon in its five sizes: _NET_WM_ICON holds width, height and the pixels, picture after
  # picture.
  window=$(xdotool search --name "^Kvarnlo\$" | head -1)
  sizes=$(xprop -id "$window" -notype 32c _NET_WM_ICON | sed "s/^[^=]*=//" | tr -d " \n" |
    awk -F, "{ for (i = 1; i < NF; i += 2 + \$i * \$(i + 1)) printf \"%s \", \$i }")
  if [ "$sizes" != "16 32 48 64 128 " ]; then echo "icon sizes: \"$sizes\""; kill $pid; exit 1; fi
  kill $pid; wait $pid 2>/dev/null; exit 0' "$program"
