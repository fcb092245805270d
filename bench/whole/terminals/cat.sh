#!/bin/sh
# The ceiling: cat reading the pty, with no window (run it with --no-window).
# A serial program opens its port with O_NOCTTY; cat does not, and as the
# leader of the run's session it would make the pty its controlling terminal,
# which slows its reads. As a child it stays a plain reader.
case "$1" in
launch)
    cat "$PTY" >/dev/null &
    wait
    ;;
ready) ;;
esac
