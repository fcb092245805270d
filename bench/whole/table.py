#!/usr/bin/env python3
"""The table of a set of runs (the JSON lines of run.py).

    table.py RESULTS.jsonl

Runs labelled "NAME #i" are repetitions of NAME: each figure is their median,
cpu% with the lowest and highest beside it. An idle row (a label with " idle")
gives the CPU over the linger after its one line, and no MB/s. Below the table,
each flood against its same-run ceiling: a label "cat ... WORD #i" is the
ceiling of every "... WORD #i" (WORD is "flood" or the size of a long run); the
share is the median MB/s over the ceiling's median, and run by run beside it.
"""

import json
import statistics
import sys


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def cell(value, width, digits):
    return f'{value:{width}.{digits}f}' if value is not None else f"{'-':>{width}}"


def main():
    rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
    groups = {}
    for r in rows:
        name, _, rep = r['label'].partition(' #')
        r['rep'] = rep
        groups.setdefault(name, []).append(r)

    print(f"{'run':28} {'n':>2} {'MB/s':>8} {'cpu%':>6} {'min':>5} {'max':>5} {'xvfb%':>6} "
          f"{'ping p50':>8} {'ping max':>8} {'peak MB':>8} {'anon MB':>8} {'busy%':>6}")
    trouble = []
    for name, runs in groups.items():
        good = [r for r in runs if 'error' not in r and not r.get('stalled')]
        trouble += [r for r in runs if r not in good]
        if not good:
            continue
        idle = ' idle' in name
        cpu = [r['idle_cpu_pct'] if idle else r['cpu_pct'] for r in good]
        mbs = 0.0 if idle else median(r['bytes_per_s'] / 1e6 for r in good)
        mb = lambda key: median(r.get(key) and r[key] / 1024 for r in good)  # noqa: E731
        print(f"{name:28} {len(good):2} {mbs:8.3f} {statistics.median(cpu):6.1f} {min(cpu):5.1f} {max(cpu):5.1f} "
              f"{cell(median(r['xvfb_cpu_pct'] for r in good), 6, 1)} "
              f"{cell(median(r.get('ping_p50_ms') for r in good), 8, 1)} "
              f"{cell(median(r.get('ping_max_ms') for r in good), 8, 1)} "
              f"{cell(mb('hwm_kb'), 8, 0)} {cell(mb('anon_kb'), 8, 0)} "
              f"{median(r['busy_pct'] for r in good):6.1f}")

    shares = []
    for name, runs in groups.items():
        if name.startswith('cat ') or ' idle' in name or ' rate ' in name:
            continue
        word = name.split()[-1]
        ceiling = next((runs_ for n, runs_ in groups.items() if n.startswith('cat ') and n.split()[-1] == word), [])
        by_rep = {r['rep']: r for r in ceiling if 'bytes_per_s' in r}
        pairs = [(r['bytes_per_s'], by_rep[r['rep']]['bytes_per_s']) for r in runs
                 if 'bytes_per_s' in r and r['rep'] in by_rep]
        if pairs:
            each = ' '.join(f'{100 * a / b:.0f}' for a, b in pairs)
            share = median(a for a, _ in pairs) / median(b for _, b in pairs)
            shares.append(f'{name:28} {100 * share:5.0f}%   '
                          f'(run by run: {each}; ceiling {median(b for _, b in pairs) / 1e6:.1f} MB/s)')
    if shares:
        print('\nfloods against the same-run ceiling (cat on the same pty):')
        print('\n'.join(shares))
    for r in trouble:
        if r.get('stalled'):
            print(f"!! {r['label']}: stalled: took {r['bytes_taken']} bytes of {r['bytes']}, then none")
        else:
            print(f"!! {r['label']}: failed: {r['error']}")


if __name__ == '__main__':
    main()
