#!/bin/sh
# The whole program under peer-bench: floods and fixed rates in each display
# mode, the same-run ceiling (cat reading the pty) beside them.
#
#   bench/peer_runs.sh [OUTDIR]
#
# Needs a copy of shared/tools/peer-bench with ./build.sh run once
# (PEER_BENCH, default /tmp/peer-bench) and a Release build of quorvel
# (cmake --build build --target quorvel; QUORVEL=path runs another build). Knobs: MODES="ascii dec hex",
# RATES="11520 1000000", SECONDS_PER_RATE=20, FLOOD=256M, REPS=1, ONLY=rate|flood|long,
# LONG=8G (a flood of that size per mode, with the program's anonymous memory at
# its end; the received data beyond 256 MB goes to a file in the fresh home's
# cache folder, so about LONG of free disk is needed). After the table come the
# in-process figures of bench/long_run (memory over a run of LONG bytes) and
# bench/display_operations (operations on a 1 GiB display, the longest step of a
# marking), when those are built; SKIP_INPROCESS=1 leaves them out.
# The program's settings file is replaced for the runs and put back after.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PB=${PEER_BENCH:-/tmp/peer-bench}
OUT=${1:-/tmp/quorvel-peer-runs}
APP=${QUORVEL:-$ROOT/build/bin/quorvel}
INI=$(dirname "$APP")/quorvel.INI
MODES=${MODES:-ascii dec hex}
RATES=${RATES:-11520 1000000}
SECONDS_PER_RATE=${SECONDS_PER_RATE:-20}
FLOOD=${FLOOD:-256M}
LONG=${LONG:-8G}
REPS=${REPS:-1}
[ -x "$APP" ] || { echo "build quorvel first: cmake --build build --target quorvel" >&2; exit 2; }
[ -x "$PB/build/xping" ] || { echo "run $PB/build.sh first" >&2; exit 2; }
mkdir -p "$OUT"
RESULTS=$OUT/results.jsonl
: > "$RESULTS"

# Keep the user's settings file; the runs write their own.
SAVED=
if [ -f "$INI" ]; then SAVED=$OUT/quorvel.INI.saved; cp "$INI" "$SAVED"; fi
restore() { if [ -n "$SAVED" ]; then cp "$SAVED" "$INI"; else rm -f "$INI"; fi; }
trap restore EXIT INT TERM

# pre hook: a settings file naming the pty, the display mode and both line options kept.
PRE=$OUT/pre.sh
cat > "$PRE" <<HOOK
#!/bin/sh
printf '[ComPort]\r\nPort=%s\r\n[Empfangsanzeige]\r\nAuswahl=%s\r\n[Optionen]\r\nRX_CR=1\r\nRX_LF=1\r\n' "\$PTY" "\$QV_MODE" > "$INI"
HOOK
# post hook: the screen is 1280x800 with no window manager, so bring the window
# to 0,0 and click Connect.
POST=$OUT/post.sh
cat > "$POST" <<'HOOK'
#!/bin/sh
xdotool windowmove "$WID" 0 0
sleep 0.5
xdotool mousemove --window "$WID" 68 630 click 1
HOOK
# final hook: the program's anonymous memory once everything has arrived.
FINAL=$OUT/final.sh
cat > "$FINAL" <<'HOOK'
#!/bin/sh
grep RssAnon "/proc/$PEER_PID/status" | tr -s ' ' | cut -d' ' -f2 > "$BENCH_OUT/rssanon_kb"
HOOK
chmod +x "$PRE" "$POST" "$FINAL"

QUIET="--env NO_AT_BRIDGE=1 --env DBUS_SESSION_BUS_ADDRESS=disabled:"
run() { # run LABEL MODE ARGS...
    label=$1; mode=$2; shift 2
    echo "== $label" >&2
    QV_MODE=$mode python3 "$PB/bench.py" --label "$label" --ping --json "$RESULTS" $QUIET --fresh-home \
        --out "$OUT/$(echo "$label" | tr ' /#' '___')" --pre "$PRE" --post "$POST" --final "$FINAL" \
        --cmd "$APP" "$@" >/dev/null
}
ceiling() { # ceiling LABEL ARGS...
    label=$1; shift
    echo "== $label" >&2
    python3 "$PB/bench.py" --label "$label" --json "$RESULTS" --window-timeout 0 \
        --out "$OUT/$(echo "$label" | tr ' /#' '___')" --cmd 'cat {pty} > /dev/null' "$@" >/dev/null
}
index() { case $1 in ascii) echo 0 ;; dec) echo 1 ;; hex) echo 2 ;; esac; }
pattern() { if [ "$1" = ascii ]; then echo lines; else echo bytes; fi; }

export QV_MODE
i=1
while [ "$i" -le "$REPS" ]; do
    if [ "${ONLY:-flood}" = flood ]; then
        ceiling "cat lines flood #$i" --pattern lines --bytes "$FLOOD"
        for m in $MODES; do
            run "quorvel $m flood #$i" "$(index "$m")" --pattern "$(pattern "$m")" --bytes "$FLOOD"
        done
    fi
    if [ "${ONLY:-long}" = long ]; then
        ceiling "cat lines $LONG #$i" --pattern lines --bytes "$LONG"
        for m in $MODES; do
            run "quorvel $m $LONG #$i" "$(index "$m")" --pattern "$(pattern "$m")" --bytes "$LONG"
        done
    fi
    if [ "${ONLY:-rate}" = rate ]; then
        for r in $RATES; do
            for m in $MODES; do
                run "quorvel $m rate $r #$i" "$(index "$m")" --pattern "$(pattern "$m")" --rate "$r" \
                    --seconds "$SECONDS_PER_RATE"
            done
        done
    fi
    i=$((i + 1))
done

# One table: rate, CPU of the program and of Xvfb, the window's answer, memory
# (peak resident, file pages of the store included; anonymous at the end).
python3 - "$RESULTS" "$OUT" <<'PY'
import json, os, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
def anon(label):
    path = os.path.join(sys.argv[2], label.translate(str.maketrans(' /#', '___')), 'rssanon_kb')
    try:
        return f"{int(open(path).read()) / 1024:8.0f}"
    except (OSError, ValueError):
        return f"{'-':>8}"
print(f"{'run':34} {'MB/s':>8} {'cpu%':>6} {'xvfb%':>6} {'ping p50':>8} {'ping max':>8} {'peak MB':>8} {'anon MB':>8}")
for r in rows:
    mbs = r.get('bytes_per_s', 0) / 1e6
    print(f"{r['label']:34} {mbs:8.2f} {r.get('peer_cpu_pct', 0):6.1f} {r.get('xvfb_cpu_pct', 0):6.1f} "
          f"{r.get('ping_p50_ms') or 0:8.1f} {r.get('ping_max_ms') or 0:8.1f} {r.get('hwm_after_kb', 0) / 1024:8.0f} "
          f"{anon(r['label'])}")
PY

# The in-process figures: a run of LONG bytes through the window, and the
# operations on a big display.
if [ -z "${SKIP_INPROCESS:-}" ]; then
    BIN=$(dirname "$APP")
    if [ -x "$BIN/long_run" ]; then
        echo
        XDG_CACHE_HOME=$OUT/cache "$BIN/long_run" --size="$LONG" --modes="$(echo $MODES | tr ' ' ,)"
        rm -rf "$OUT/cache"
    fi
    if [ -x "$BIN/display_operations" ]; then
        echo
        "$BIN/display_operations" --size=1G --modes="$(echo $MODES | tr ' ' ,)"
    fi
fi
