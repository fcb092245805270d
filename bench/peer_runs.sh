#!/bin/sh
# The whole program under peer-bench: floods, fixed rates and idle (connected,
# nothing arriving) in each display mode, the same-run ceiling (cat reading the
# pty) beside them. With REPS > 1 the table gives the median of each figure.
#
#   bench/peer_runs.sh [OUTDIR]
#
# Needs a copy of shared/tools/peer-bench with ./build.sh run once
# (PEER_BENCH, default /tmp/peer-bench) and a Release build of quorvel
# (cmake --build build --target quorvel; QUORVEL=path runs another build). Knobs: MODES="ascii dec hex",
# RATES="11520 1000000", SECONDS_PER_RATE=20, FLOOD=256M, REPS=1, ONLY=rate|flood|idle|long,
# LONG=8G (a flood of that size per mode, with the program's anonymous memory at
# its end; the received data beyond 256 MB goes to a file in the fresh home's
# cache folder, so about LONG of free disk is needed). An idle run sends one
# line, then measures the program's CPU over SECONDS_PER_RATE seconds of nothing
# arriving (peer-bench's linger). After the table come the in-process figures of
# bench/long_run (memory over a run of LONG bytes) and bench/display_operations
# (operations on a 1 GiB display, the longest step of a marking), when those are
# built; SKIP_INPROCESS=1 leaves them out. Rate runs also run bench/frame_floor once
# a repetition (under xvfb-run, when built): the CPU a bare Qt window spends on
# frames at the same pace, the floor under the rate rows.
# The program's settings file is replaced for the runs and put back after.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PB=${PEER_BENCH:-/tmp/peer-bench}
OUT=${1:-/tmp/quorvel-peer-runs}
APP=${QUORVEL:-$ROOT/build/bin/quorvel}
# The program reads the settings file named after itself, beside it.
NAME=$(basename "$APP")
case "$NAME" in
*.*) INI=$(dirname "$APP")/${NAME%.*}.INI ;;
*) INI=$APP.INI ;;
esac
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
FLOOR=$ROOT/build/bin/frame_floor
: > "$OUT/floor.txt"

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
# A run that fails (on a busy machine the window may not show within the
# harness's time) is left out of the table and said so; the others go on.
run() { # run LABEL MODE ARGS...
    label=$1; mode=$2; shift 2
    echo "== $label" >&2
    QV_MODE=$mode python3 "$PB/bench.py" --label "$label" --ping --json "$RESULTS" $QUIET --fresh-home \
        --out "$OUT/$(echo "$label" | tr ' /#' '___')" --pre "$PRE" --post "$POST" --final "$FINAL" \
        --cmd "$APP" "$@" >/dev/null || echo "!! $label failed; left out" >&2
}
ceiling() { # ceiling LABEL ARGS...
    label=$1; shift
    echo "== $label" >&2
    python3 "$PB/bench.py" --label "$label" --json "$RESULTS" --window-timeout 0 \
        --out "$OUT/$(echo "$label" | tr ' /#' '___')" --cmd 'cat {pty} > /dev/null' "$@" >/dev/null ||
        echo "!! $label failed; left out" >&2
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
    if [ "${ONLY:-idle}" = idle ]; then
        for m in $MODES; do
            run "quorvel $m idle #$i" "$(index "$m")" --pattern lines --bytes 64 --linger "$SECONDS_PER_RATE"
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
        # The floor under the rate rows, in the same run: a bare Qt window's
        # frames at the program's pace (bench/frame_floor.cpp).
        if [ -x "$FLOOR" ] && command -v xvfb-run >/dev/null; then
            xvfb-run -a -s "-screen 0 1280x800x24" "$FLOOR" "$SECONDS_PER_RATE" >>"$OUT/floor.txt" 2>/dev/null || true
        fi
    fi
    i=$((i + 1))
done

# One table: rate, CPU of the program and of Xvfb, the window's answer, memory
# (peak resident, file pages of the store included; anonymous at the end), how
# busy the whole machine was (200 = both cores); medians over the repetitions.
# An idle row's CPU is the program's over the quiet time after its one line.
python3 - "$RESULTS" "$OUT" <<'PY'
import json, os, re, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
groups = {}
for r in rows:
    groups.setdefault(re.sub(r' #\d+$', '', r['label']), []).append(r)
def med(rs, key, scale=1.0):
    vals = [(r.get(key) or 0) * scale for r in rs]
    return statistics.median(vals) if vals else 0
def cpu(r):
    return r.get('linger_cpu_pct') if ' idle' in r['label'] else r.get('peer_cpu_pct')
def anon(rs):
    vals = []
    for r in rs:
        path = os.path.join(sys.argv[2], r['label'].translate(str.maketrans(' /#', '___')), 'rssanon_kb')
        try:
            vals.append(int(open(path).read()) / 1024)
        except (OSError, ValueError):
            pass
    return f"{statistics.median(vals):8.0f}" if vals else f"{'-':>8}"
print(f"{'run':28} {'n':>2} {'MB/s':>8} {'cpu%':>6} {'min':>5} {'max':>5} {'xvfb%':>6} "
      f"{'ping p50':>8} {'ping max':>8} {'peak MB':>8} {'anon MB':>8} {'busy%':>6}")
for label, rs in groups.items():
    c = [cpu(r) or 0 for r in rs]
    mbs = 0 if ' idle' in label else med(rs, 'bytes_per_s', 1e-6)
    print(f"{label:28} {len(rs):2} {mbs:8.3f} {statistics.median(c):6.1f} {min(c):5.1f} {max(c):5.1f} "
          f"{med(rs, 'xvfb_cpu_pct'):6.1f} {med(rs, 'ping_p50_ms'):8.1f} {med(rs, 'ping_max_ms'):8.1f} "
          f"{med(rs, 'hwm_after_kb', 1 / 1024):8.0f} {anon(rs)} {med(rs, 'machine_busy_pct'):6.1f}")
PY

if [ -s "$OUT/floor.txt" ]; then
    echo
    cat "$OUT/floor.txt"
fi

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
