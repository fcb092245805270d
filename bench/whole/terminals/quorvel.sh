#!/bin/sh
# Quorvel. QUORVEL names the program (default build/bin/quorvel of this tree),
# QV_MODE the display mode (0 ASCII, 1 Dec, 2 Hex). The program reads the
# settings file named after itself beside it: launch replaces that file, so
# keep a copy of it (bench/peer_runs.sh does).
#   quorvel.sh launch | ready | settings-file
app=${QUORVEL:-$(cd "$(dirname "$0")/../../.." && pwd)/build/bin/quorvel}
name=$(basename "$app")
case "$name" in
*.*) ini=$(dirname "$app")/${name%.*}.INI ;;
*) ini=$app.INI ;;
esac
case "$1" in
settings-file) echo "$ini" ;;
launch)
    # The pty as the port, the display mode, CR and LF both kept.
    printf '[ComPort]\r\nPort=%s\r\n[Empfangsanzeige]\r\nAuswahl=%s\r\n[Optionen]\r\nRX_CR=1\r\nRX_LF=1\r\n' \
        "$PTY" "${QV_MODE:-0}" >"$ini"
    exec "$app"
    ;;
ready)
    # No window manager: put the window at 0,0 and click Connect.
    xdotool windowmove "$WID" 0 0
    sleep 0.5
    xdotool mousemove --window "$WID" 68 630 click 1
    ;;
esac
