#!/bin/sh
# The ceiling: cat reading the pty, with no window (run it with --no-window).
case "$1" in
launch) exec cat "$PTY" >/dev/null ;;
ready) ;;
esac
