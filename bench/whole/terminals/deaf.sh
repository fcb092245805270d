#!/bin/sh
# A check of the tool, not a terminal: holds the pty open and never reads it,
# which a run must report as stalled (run it with --no-window).
case "$1" in
launch) exec 3<"$PTY" && exec sleep 3600 ;;
ready) ;;
esac
