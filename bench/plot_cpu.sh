#!/usr/bin/env bash
# The whole program's CPU with 100 lines a second of 4 values arriving (what
# a board at 115200 baud prints), with the plot window closed and then open,
# in the same run: the program under an X server, a pseudo-terminal fed by a
# script, the plot opened with Ctrl+P (xdotool). CPU is the program's own (all
# threads, from /proc) over SECONDS seconds; 100 = one core. Goal: at most 5
# with the plot open.
#   DISPLAY=:13 bench/plot_cpu.sh [build/bin/quorvel]
set -euo pipefail
program=${1:-$(dirname "$0")/../build/bin/quorvel}
seconds=${SECONDS_PER_RUN:-20}
work=$(mktemp -d)
trap 'kill $feeder $quorvel 2>/dev/null || true; rm -rf "$work"' EXIT

python3 - "$work/pty" <<'PY' &
import math, os, pty, sys, time, tty
master, slave = pty.openpty()
tty.setraw(slave)
open(sys.argv[1], "w").write(os.ttyname(slave))
t0, n = time.monotonic(), 0
while True:
    t = n / 100
    line = "a:%.4f,b:%.4f,c:%.4f,d:%d\r\n" % (math.sin(t), math.cos(3 * t), math.sin(7 * t) / 2, n % 100)
    try:
        os.write(master, line.encode())
    except OSError:
        pass
    n += 1
    time.sleep(max(0, t0 + n / 100 - time.monotonic()))
PY
feeder=$!
while [ ! -s "$work/pty" ]; do sleep 0.1; done

"$program" --settings "$work/q.INI" --port "$(cat "$work/pty")" --baud 115200 --connect >/dev/null 2>&1 &
quorvel=$!
sleep 3

ticks() { awk '{print $14 + $15}' "/proc/$quorvel/stat"; }
measure() {
    local before after hz
    hz=$(getconf CLK_TCK)
    before=$(ticks)
    sleep "$seconds"
    after=$(ticks)
    echo "scale=1; 100 * ($after - $before) / $hz / $seconds" | bc
}
echo "plot closed: $(measure)% of a core"
window=$(xdotool search --name 'Quorvel V2.1' | head -1)
xdotool windowactivate --sync "$window" key ctrl+p
sleep 2
echo "plot open:   $(measure)% of a core"
