"""What /proc says about the terminal under test, Xvfb and the machine.

CPU is utime + stime of /proc/PID/stat, which covers every thread of a
process, live or ended, in clock ticks (10 ms). A terminal may be more than
one process (a GUI that runs a child on the pty): its processes are the
launched one and its descendants, looked up again now and then.
"""

import os

TICK = os.sysconf('SC_CLK_TCK')


def cpu_seconds(pid):
    """The CPU time the process has used, all threads; 0 once it is gone."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
    except OSError:
        return 0.0
    # After the command's name: state is field 3, utime 14, stime 15.
    return (int(fields[11]) + int(fields[12])) / TICK


def descendants(pid):
    """The process and every process below it."""
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        try:
            for task in os.listdir(f'/proc/{p}/task'):
                with open(f'/proc/{p}/task/{task}/children') as f:
                    todo.extend(int(c) for c in f.read().split())
        except OSError:
            pass
    return found


def status_kb(pid, key):
    """A figure of /proc/PID/status in kB (VmHWM, RssAnon), or None."""
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                if line.startswith(key + ':'):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def machine_ticks():
    """(busy, total) ticks of all CPUs since boot; busy leaves out idle and iowait."""
    with open('/proc/stat') as f:
        values = [int(v) for v in f.readline().split()[1:]]
    total = sum(values[:8])  # guest time is already inside user time
    return total - values[3] - values[4], total


def cpu_count():
    return os.cpu_count() or 1


def has_open(pids, path):
    """Whether one of the processes has `path` open."""
    for pid in pids:
        try:
            for fd in os.listdir(f'/proc/{pid}/fd'):
                if os.readlink(f'/proc/{pid}/fd/{fd}') == path:
                    return True
        except OSError:
            pass
    return False
