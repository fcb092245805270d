#!/usr/bin/env python3
"""The ceiling of a program that passes a pty flood on to a second pty: two pty
pipelines in series (writer -> pty A -> cat -> pty B -> reader) against one
(writer -> pty A -> reader), no terminal involved. Usage: pty_chain.py [bytes]"""
import os, pty, tty, subprocess, time, sys
SIZE = int(sys.argv[1]) if len(sys.argv) > 1 else 256 << 20
def pair():
    m, s = pty.openpty(); tty.setraw(s); tty.setraw(m)
    return m, s
def run(chain):
    am, as_ = pair()
    start = time.monotonic()
    w = subprocess.Popen(['dd', 'if=/dev/zero', 'bs=4096', f'count={SIZE // 4096}', 'status=none'], stdout=am)
    if chain:
        bm, bs = pair()
        relay = subprocess.Popen(['cat'], stdin=as_, stdout=bm)
        r = subprocess.Popen(['dd', f'bs=65536', f'count={SIZE}', 'iflag=count_bytes,fullblock', 'of=/dev/null', 'status=none'], stdin=bs)
    else:
        r = subprocess.Popen(['dd', f'bs=65536', f'count={SIZE}', 'iflag=count_bytes,fullblock', 'of=/dev/null', 'status=none'], stdin=as_)
    r.wait(); t = time.monotonic() - start
    w.kill(); w.wait()
    if chain: relay.kill(); relay.wait()
    return SIZE / t / 1e6
for rnd in range(3):
    one = run(False); two = run(True)
    print(f"one pty {one:.1f} MB/s, two in series {two:.1f} MB/s, {100*two/one:.0f}%", flush=True)
