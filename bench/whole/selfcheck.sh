#!/bin/sh
# Checks the tool against itself, on this machine:
#  - a bare reader in the terminal's place (cat, with an idle window of the
#    program beside it answering the pings) takes floods at the ceiling (cat
#    alone, runs interleaved), so what the tool does around a terminal (the
#    window, the pings, the sampling) costs the terminal nothing measurable;
#  - that idle window answers a ping in about a millisecond;
#  - a "terminal" that holds the pty and never reads is reported as stalled.
#
#   bench/whole/selfcheck.sh [OUTDIR]      knobs: FLOOD=64M REPS=3 XDISPLAY
#
# Needs the program and the helpers built (build/bin/quorvel, ptyfeed,
# winping); the program's settings file is put back after.
set -e
WHOLE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$WHOLE/../.." && pwd)
OUT=${1:-/tmp/quorvel-whole-selfcheck}
FLOOD=${FLOOD:-64M}
REPS=${REPS:-3}
INI=$(sh "$WHOLE/terminals/quorvel.sh" settings-file)
mkdir -p "$OUT"
RESULTS=$OUT/results.jsonl
: > "$RESULTS"
SAVED=
if [ -f "$INI" ]; then SAVED=$OUT/quorvel.INI.saved; cp "$INI" "$SAVED"; fi
restore() { if [ -n "$SAVED" ]; then cp "$SAVED" "$INI"; else rm -f "$INI"; fi; }
trap restore EXIT INT TERM

measure() { # measure LABEL TERMINAL ARGS...
    label=$1; terminal=$2; shift 2
    echo "== $label" >&2
    python3 "$WHOLE/run.py" --label "$label" --terminal "$WHOLE/terminals/$terminal" --json "$RESULTS" \
        --helpers "${HELPERS:-$ROOT/build/bin}" ${XDISPLAY:+--display $XDISPLAY} \
        --out "$OUT/$(echo "$label" | tr ' #' '__')" "$@" >/dev/null || true
}

i=1
while [ "$i" -le "$REPS" ]; do
    measure "cat lines flood #$i" cat.sh --no-window --bytes "$FLOOD"
    measure "reader flood #$i" reader.sh --bytes "$FLOOD"
    i=$((i + 1))
done
measure "deaf flood #1" deaf.sh --no-window --bytes "$FLOOD" --stall 5

python3 "$WHOLE/table.py" "$RESULTS"
python3 - "$RESULTS" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
def runs(name):
    return {r['label'].split('#')[1]: r for r in rows if r['label'].startswith(name + ' #') and 'bytes_per_s' in r}
cat, reader = runs('cat lines flood'), runs('reader flood')
pairs = [(reader[i]['bytes_per_s'], cat[i]['bytes_per_s']) for i in reader if i in cat]
share = statistics.median(a for a, _ in pairs) / statistics.median(b for _, b in pairs) if pairs else 0
pings = [r['ping_p50_ms'] for r in reader.values() if 'ping_p50_ms' in r]
ping = statistics.median(pings) if pings else None
deaf = [r for r in rows if r['label'].startswith('deaf ')]
checks = [('a bare reader takes floods at the ceiling (90-110%, medians)', 0.9 <= share <= 1.1, f'{100 * share:.0f}%'),
          ('an idle window answers a ping in under 5 ms', ping is not None and ping < 5, f'p50 {ping} ms'),
          ('a terminal that never reads is reported as stalled', bool(deaf) and deaf[0].get('stalled') is True,
           json.dumps(deaf[0]) if deaf else 'no row')]
print()
for what, ok, seen in checks:
    print(f"{'ok  ' if ok else 'FAIL'} {what}: {seen}")
sys.exit(0 if all(ok for _, ok, _ in checks) else 1)
PY
