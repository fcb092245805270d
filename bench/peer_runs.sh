#!/bin/sh
# The whole program from outside (bench/whole/run.py): floods, fixed rates and
# idle (connected, nothing arriving) in each display mode, the same-run ceiling
# (cat reading the same pty, interleaved with the floods) beside them. With
# REPS > 1 the table gives the median of each figure.
#
#   bench/peer_runs.sh [OUTDIR]
#
# Needs Xvfb, xdotool, python3 and a Release build of quorvel with the helpers
# ptyfeed and winping (cmake --build build --target quorvel ptyfeed winping;
# QUORVEL=path runs another build of the program, the helpers stay this tree's).
# Knobs: MODES="ascii dec hex", RATES="11520 1000000", SECONDS_PER_RATE=20,
# FLOOD=256M, REPS=1, ONLY=rate|flood|idle|long, XDISPLAY (the Xvfb display
# number, default the first free from 90), LONG=8G (a flood of that size per
# mode, with the program's anonymous memory at its end; the received data
# beyond 256 MB goes to a file in the fresh home's cache folder, so about LONG
# of free disk is needed). An idle run sends one line, then measures the
# program's CPU over SECONDS_PER_RATE seconds of nothing arriving. After the
# table come the in-process figures of bench/long_run (memory over a run of
# LONG bytes) and bench/display_operations (operations on a 1 GiB display, the
# longest step of a marking), when those are built; SKIP_INPROCESS=1 leaves
# them out. Rate runs also run bench/frame_floor once a repetition (under
# xvfb-run, when built): the CPU a bare Qt window spends on frames at the same
# pace, the floor under the rate rows; and cat reading the pty at each rate.
# The program's settings file is replaced for the runs and put back after.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WHOLE=$ROOT/bench/whole
HELPERS=$ROOT/build/bin
OUT=${1:-/tmp/quorvel-peer-runs}
APP=${QUORVEL:-$ROOT/build/bin/quorvel}
export QUORVEL=$APP
INI=$(sh "$WHOLE/terminals/quorvel.sh" settings-file)
MODES=${MODES:-ascii dec hex}
RATES=${RATES:-11520 1000000}
SECONDS_PER_RATE=${SECONDS_PER_RATE:-20}
FLOOD=${FLOOD:-256M}
LONG=${LONG:-8G}
REPS=${REPS:-1}
[ -x "$APP" ] || { echo "build quorvel first: cmake --build build --target quorvel" >&2; exit 2; }
[ -x "$HELPERS/ptyfeed" ] && [ -x "$HELPERS/winping" ] ||
    { echo "build the helpers first: cmake --build build --target ptyfeed winping" >&2; exit 2; }
for tool in Xvfb xdotool python3; do
    command -v $tool >/dev/null || { echo "$tool is needed (scripts/common.sh lists the packages)" >&2; exit 2; }
done
mkdir -p "$OUT"
RESULTS=$OUT/results.jsonl
: > "$RESULTS"
FLOOR=$ROOT/build/bin/frame_floor
: > "$OUT/floor.txt"
DISPLAY_ARG='' XVFB_RUN_ARG=-a
if [ -n "${XDISPLAY:-}" ]; then DISPLAY_ARG="--display $XDISPLAY" XVFB_RUN_ARG="-n $XDISPLAY"; fi

# Keep the user's settings file; the runs write their own.
SAVED=
if [ -f "$INI" ]; then SAVED=$OUT/quorvel.INI.saved; cp "$INI" "$SAVED"; fi
restore() { if [ -n "$SAVED" ]; then cp "$SAVED" "$INI"; else rm -f "$INI"; fi; }
trap restore EXIT INT TERM

# A run that fails (on a busy machine the window may not show in time) is
# listed under the table and left out of it; the others go on.
measure() { # measure LABEL ARGS...
    label=$1; shift
    echo "== $label" >&2
    python3 "$WHOLE/run.py" --label "$label" --json "$RESULTS" --helpers "$HELPERS" $DISPLAY_ARG \
        --out "$OUT/$(echo "$label" | tr ' /#' '___')" "$@" >/dev/null || true
}
run() { # run LABEL MODE ARGS...
    label=$1; mode=$2; shift 2
    measure "$label" --terminal "$WHOLE/terminals/quorvel.sh" --env "QV_MODE=$mode" "$@"
}
ceiling() { # ceiling LABEL ARGS...
    label=$1; shift
    measure "$label" --terminal "$WHOLE/terminals/cat.sh" --no-window "$@"
}
index() { case $1 in ascii) echo 0 ;; dec) echo 1 ;; hex) echo 2 ;; esac; }
pattern() { if [ "$1" = ascii ]; then echo lines; else echo bytes; fi; }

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
            # What reading the pty alone costs at this rate: the part of a
            # rate row no terminal can save.
            ceiling "cat lines rate $r #$i" --pattern lines --rate "$r" --seconds "$SECONDS_PER_RATE"
            for m in $MODES; do
                run "quorvel $m rate $r #$i" "$(index "$m")" --pattern "$(pattern "$m")" --rate "$r" \
                    --seconds "$SECONDS_PER_RATE"
            done
        done
        # The floor under the rate rows, in the same run: a bare Qt window's
        # frames at the program's pace (bench/frame_floor.cpp).
        # With --counter it also sets a line edit every frame, as the RX counter is.
        if [ -x "$FLOOR" ] && command -v xvfb-run >/dev/null; then
            for counter in "" --counter; do
                xvfb-run $XVFB_RUN_ARG -s "-screen 0 1280x800x24" "$FLOOR" "$SECONDS_PER_RATE" 7 $counter \
                    >>"$OUT/floor.txt" 2>/dev/null || true
            done
        fi
    fi
    i=$((i + 1))
done

# One table: rate, CPU of the program and of Xvfb, the window's answer, memory
# (peak resident, file pages of the store included; anonymous at the end), how
# busy the whole machine was (200 = both cores); medians over the repetitions.
# An idle row's CPU is the program's over the quiet time after its one line.
python3 "$WHOLE/table.py" "$RESULTS"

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
