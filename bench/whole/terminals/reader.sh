#!/bin/sh
# A check of the tool, not a terminal: cat reads the pty while an idle window
# of the program (never connected) answers the pings. Its floods should come
# out at the ceiling, and its pings at about a millisecond.
case "$1" in
launch)
    cat "$PTY" >/dev/null &
    PTY=/nonexistent exec sh "$(dirname "$0")/quorvel.sh" launch
    ;;
ready) xdotool windowmove "$WID" 0 0 ;;
esac
