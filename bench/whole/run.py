#!/usr/bin/env python3
"""One run of a GUI terminal fed through a pty, measured from outside.

    run.py --terminal terminals/quorvel.sh --bytes 256M [--pattern bytes] ...
    run.py --terminal terminals/quorvel.sh --rate 11520 --seconds 20
    run.py --terminal terminals/cat.sh --no-window --bytes 256M     (the ceiling)

How a run goes:
 1. Xvfb of its own (1280x800, no window manager) and a pty pair in raw mode;
    the run holds both ends for its whole length, so the terminal's open and
    close change nothing for the writer.
 2. The terminal script is started as `sh SCRIPT launch` in a fresh HOME, with
    PTY (the slave's path) and DISPLAY; it writes the terminal's settings and
    execs it. Once its window shows, `sh SCRIPT ready` runs with WID and
    TERM_PID set (to click Connect, say). The run then waits for the terminal
    to have the pty open, and 1 s more.
 3. ptyfeed writes the pattern into the master: a flood (4 KiB writes as fast
    as they are taken) or a write every 10 ms at a fixed rate; winping pings
    the window every 250 ms throughout.
 4. Done is when every byte is written, the pty's input queue is empty and the
    terminal and Xvfb have both used under --idle-pct of a core over a whole
    second after the last write; the done time is the start of that second,
    so a backlog worked through after the last write counts.
 5. --linger seconds more, the terminal's CPU over them (should be ~0), its
    anonymous memory at their end; then everything is ended.

Prints one JSON line (and appends it to --json FILE): bytes_per_s (bytes over
the time to done), cpu_pct and xvfb_cpu_pct (over the time to done, 100 = one
core, every thread of every process of the terminal), idle_cpu_pct (over the
linger), ping_p50_ms / ping_p95_ms / ping_max_ms / ping_lost (pings sent
before done; one unanswered for 5 s is lost and counts as 5000 ms), hwm_kb
(peak resident at done) and anon_kb (anonymous resident after the linger) of
the process the script execs,
busy_pct (the whole machine, 100 per core), max_inq (the pty's fullest queue).
A terminal that stops taking bytes for --stall seconds gives a row with
"stalled": true; a run that could not be made gives "error" and exit 1.
"""

import argparse
import fcntl
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import termios
import threading
import time
import tty

# The modules beside this file, and no __pycache__ left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import procs  # noqa: E402
import xserver  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE_S = 0.1
PING_EVERY_MS, LOST_MS = 250, 5000


def size(text):
    units = {'K': 1 << 10, 'M': 1 << 20, 'G': 1 << 30}
    return int(float(text[:-1]) * units[text[-1].upper()]) if text[-1].upper() in units else int(text)


def parse_args():
    a = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    a.add_argument('--terminal', required=True, help='the terminal script (launch / ready)')
    a.add_argument('--label', default='')
    a.add_argument('--no-window', action='store_true', help='a reader with no window: no wait, no pings')
    a.add_argument('--pattern', choices=['lines', 'bytes'], default='lines')
    a.add_argument('--bytes', type=size, help='a flood of this size (or the total at --rate)')
    a.add_argument('--rate', type=float, default=0, help='bytes per second, one write every 10 ms')
    a.add_argument('--seconds', type=float, default=20, help='length of a --rate run')
    a.add_argument('--linger', type=float, default=3)
    a.add_argument('--idle-pct', type=float, default=5)
    a.add_argument('--stall', type=float, default=10, help='seconds without a byte taken')
    a.add_argument('--settle-timeout', type=float, default=600)
    a.add_argument('--window-timeout', type=float, default=60)
    a.add_argument('--open-timeout', type=float, default=30)
    a.add_argument('--display', type=int, help='Xvfb display number (default: first free from 90)')
    a.add_argument('--env', action='append', default=[], help='K=V for the terminal')
    a.add_argument('--out', default='/tmp/whole-run')
    a.add_argument('--json', help='append the result line here')
    a.add_argument('--shot', action='store_true', help='final.png of the screen after the linger')
    a.add_argument('--helpers', default=os.path.join(ROOT, 'build', 'bin'), help='where ptyfeed and winping are')
    args = a.parse_args()
    if args.rate > 0 and args.bytes is None:
        args.bytes = int(args.rate * args.seconds)
    if not args.bytes:
        a.error('--bytes or --rate is needed')
    return args


class Lines:
    """Collects a helper's output lines; `arrived` is set at each."""

    def __init__(self, stream):
        self.lines = []
        self.arrived = threading.Event()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            self.lines.append(line.split())
            self.arrived.set()

    def first(self, word):
        return next((line for line in list(self.lines) if line and line[0] == word), None)


class Sampler:
    """CPU of the terminal and Xvfb, the machine's ticks and the pty's queue, every SAMPLE_S."""

    def __init__(self, term_pid, xvfb_pid, slave):
        self.term_pid, self.xvfb_pid, self.slave = term_pid, xvfb_pid, slave
        self.pids, self.pids_at = [term_pid], 0.0
        self.samples = []

    def term_pids(self):
        now = time.monotonic()
        if now - self.pids_at >= 1.0:
            self.pids, self.pids_at = procs.descendants(self.term_pid), now
        return self.pids

    def take(self):
        busy, total = procs.machine_ticks()
        s = {'t': time.monotonic(), 'term': sum(procs.cpu_seconds(p) for p in self.term_pids()),
             'xvfb': procs.cpu_seconds(self.xvfb_pid), 'busy': busy, 'total': total,
             'inq': pty_queue(self.slave)}
        self.samples.append(s)
        return s


def pty_queue(fd):
    """The bytes waiting in the pty for the terminal to read."""
    buf = bytearray(4)
    fcntl.ioctl(fd, termios.FIONREAD, buf)
    return int.from_bytes(buf, sys.byteorder)


def pct(a, b, key):
    span = b['t'] - a['t']
    return 100.0 * (b[key] - a[key]) / span if span > 0 else 0.0


class QuietSecond:
    """Finds the earliest sample, at or after a given time, that starts a whole
    second in which the terminal and Xvfb each stayed under a share of a core."""

    def __init__(self, samples, limit):
        self.samples, self.limit, self.next = samples, limit, None

    def start(self, after):
        """The start of that second once it has passed, else None."""
        if self.next is None:
            self.next = next((i for i, s in enumerate(self.samples) if s['t'] >= after), None)
            if self.next is None:
                return None
        end = self.samples[-1]
        while end['t'] - self.samples[self.next]['t'] >= 0.95:
            start = self.samples[self.next]
            if pct(start, end, 'term') < self.limit and pct(start, end, 'xvfb') < self.limit:
                return start
            self.next += 1
        return None


def terminal_env(args, pty, home, display):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith('XDG_') and k not in ('XAUTHORITY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM')}
    # No session bus and no accessibility bridge: nothing outlives the run.
    env.update(DISPLAY=f':{display}', HOME=home, PTY=pty, NO_AT_BRIDGE='1',
               DBUS_SESSION_BUS_ADDRESS='disabled:')
    for kv in args.env:
        k, v = kv.split('=', 1)
        env[k] = v
    return env


def end_group(proc):
    if proc.poll() is not None:
        return
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(3)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    except ProcessLookupError:
        pass


def ping_figures(pings, t0, t1):
    """Figures of the pings sent from t0 to t1; a lost one counts as LOST_MS,
    so that a window that stopped answering shows in the median and maximum."""
    sent = [p for p in pings if len(p) == 2 and t0 <= float(p[0]) <= t1]
    rtts = sorted(LOST_MS if p[1] == 'lost' else float(p[1]) for p in sent)
    if not rtts:
        return {'pings': 0}
    return {'pings': len(sent), 'ping_lost': sum(1 for p in sent if p[1] == 'lost'),
            'ping_p50_ms': round(statistics.median(rtts), 3),
            'ping_p95_ms': round(rtts[min(len(rtts) - 1, int(0.95 * len(rtts)))], 3),
            'ping_max_ms': round(rtts[-1], 3)}


def measure(args, out, result):
    """The run itself; fills `result` and returns, or raises RuntimeError."""
    logs = {name: open(os.path.join(out, name + '.log'), 'w') for name in ('xvfb', 'terminal')}
    display = args.display if args.display is not None else xserver.free_display()
    server = xserver.start(display, logs['xvfb'])
    master, slave = os.openpty()
    tty.setraw(slave)
    pty = os.ttyname(slave)
    home = os.path.join(out, 'home')
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env = terminal_env(args, pty, home, display)
    term = subprocess.Popen(['sh', args.terminal, 'launch'], env=env, stdout=logs['terminal'],
                            stderr=subprocess.STDOUT, start_new_session=True)
    pinger = writer = None
    try:
        sampler = Sampler(term.pid, server.pid, slave)
        wid = None
        if not args.no_window:
            wid = xserver.find_window(lambda: procs.descendants(term.pid), env, args.window_timeout)
            if wid is None:
                raise RuntimeError(f'no window within {args.window_timeout:.0f} s')
            subprocess.run(['sh', args.terminal, 'ready'], env=dict(env, WID=str(wid), TERM_PID=str(term.pid)),
                           stdout=logs['terminal'], stderr=subprocess.STDOUT, check=True)
        deadline = time.monotonic() + args.open_timeout
        while not procs.has_open(procs.descendants(term.pid), pty):
            if term.poll() is not None:
                raise RuntimeError(f'the terminal ended (status {term.returncode}) before opening the pty')
            if time.monotonic() > deadline:
                raise RuntimeError(f'the pty was not opened within {args.open_timeout:.0f} s')
            time.sleep(0.1)
        time.sleep(1)

        if wid is not None:
            pinger = subprocess.Popen([os.path.join(args.helpers, 'winping'), str(wid), str(PING_EVERY_MS),
                                       str(LOST_MS)], env=env,
                                      stdout=subprocess.PIPE, text=True)
            pings = Lines(pinger.stdout)
        feed = [os.path.join(args.helpers, 'ptyfeed'), '--fd', str(master), '--bytes', str(args.bytes),
                '--pattern', args.pattern, '--stall', str(args.stall)]
        if args.rate > 0:
            feed += ['--rate', str(args.rate)]
        first = sampler.take()
        writer = subprocess.Popen(feed, pass_fds=[master], stdout=subprocess.PIPE, text=True)
        fed = Lines(writer.stdout)
        limit = time.monotonic() + args.settle_timeout
        quiet = QuietSecond(sampler.samples, args.idle_pct)
        done = None
        while done is None:
            # A sample as soon as the writer says it is done, so that a reader
            # quiet from then on is done at once, not at the next tick.
            fed.arrived.wait(SAMPLE_S)
            fed.arrived.clear()
            last = sampler.take()
            if fed.first('stalled') or writer.poll() not in (None, 0):
                writer.wait()
                fed.thread.join(1)
                stalled = fed.first('stalled')
                if not stalled:
                    raise RuntimeError(f'ptyfeed failed (status {writer.returncode})')
                start = float(fed.first('start')[1])
                result.update(stalled=True, bytes_taken=int(stalled[2]),
                              stalled_after_s=round(float(stalled[1]) - start - args.stall, 3))
                return
            if term.poll() is not None:
                raise RuntimeError(f'the terminal ended (status {term.returncode}) during the run')
            end = fed.first('end')
            if end and last['inq'] == 0:
                done = quiet.start(float(end[1]))
            if done is None and time.monotonic() > limit:
                done = last
                result['idle_reached'] = False
        result.setdefault('idle_reached', True)
        hwm = procs.status_kb(term.pid, 'VmHWM')
        # The pings end with the run: the linger is the terminal's own time.
        if pinger:
            pinger.terminate()
            pinger.wait()
            pings.thread.join(1)
        after_done = sampler.samples[-1]
        time.sleep(args.linger)
        lingered = sampler.take()
        anon = procs.status_kb(term.pid, 'RssAnon')
        if args.shot:
            xserver.screenshot(os.path.join(out, 'final.png'), env)

        start, end = float(fed.first('start')[1]), float(fed.first('end')[1])
        done_s = done['t'] - start
        result.update(write_s=round(end - start, 3), done_s=round(done_s, 3),
                      bytes_per_s=round(args.bytes / done_s, 1),
                      cpu_pct=round(pct(first, done, 'term'), 2), xvfb_cpu_pct=round(pct(first, done, 'xvfb'), 2),
                      idle_cpu_pct=round(pct(after_done, lingered, 'term'), 2),
                      busy_pct=round(100.0 * procs.cpu_count() * (done['busy'] - first['busy'])
                                     / max(1, done['total'] - first['total']), 1),
                      max_inq=max(s['inq'] for s in sampler.samples), hwm_kb=hwm, anon_kb=anon)
        if pinger:
            with open(os.path.join(out, 'pings.txt'), 'w') as f:
                f.writelines(' '.join(p) + '\n' for p in pings.lines)
            result.update(ping_figures(pings.lines, start, done['t']))
    finally:
        for helper in (pinger, writer):
            if helper and helper.poll() is None:
                helper.kill()
                helper.wait()
        end_group(term)
        xserver.stop(server)
        os.close(master)
        os.close(slave)
        for f in logs.values():
            f.close()


def main():
    args = parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    args.terminal = os.path.abspath(args.terminal)
    result = {'label': args.label or os.path.basename(args.terminal), 'pattern': args.pattern,
              'bytes': args.bytes, 'rate': args.rate}
    status = 0
    try:
        measure(args, out, result)
    except (RuntimeError, OSError, subprocess.CalledProcessError) as e:
        result['error'] = str(e)
        status = 1
    line = json.dumps(result)
    print(line)
    if args.json:
        with open(args.json, 'a') as f:
            f.write(line + '\n')
    if 'error' in result:
        print(f"{result['label']}: failed: {result['error']}", file=sys.stderr)
    elif result.get('stalled'):
        print(f"{result['label']}: stalled: took {result['bytes_taken']} bytes, then none for {args.stall:.0f} s",
              file=sys.stderr)
    else:
        print(f"{result['label']}: {result['bytes_per_s'] / 1e6:.3f} MB/s, cpu {result['cpu_pct']:.1f}%, "
              f"ping p50 {result.get('ping_p50_ms', '-')} max {result.get('ping_max_ms', '-')} ms", file=sys.stderr)
    return status


if __name__ == '__main__':
    sys.exit(main())
