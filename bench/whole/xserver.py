"""The X server a run draws on: an Xvfb of its own, no window manager."""

import os
import subprocess
import time

SCREEN = '1280x800x24'


def free_display(first=90):
    """The first display number from `first` up with no server or lock."""
    n = first
    while os.path.exists(f'/tmp/.X11-unix/X{n}') or os.path.exists(f'/tmp/.X{n}-lock'):
        n += 1
    return n


def start(number, log):
    """Starts Xvfb on :number and returns it once it takes clients."""
    ready_r, ready_w = os.pipe()
    server = subprocess.Popen(
        ['Xvfb', f':{number}', '-screen', '0', SCREEN, '-nolisten', 'tcp', '-displayfd', str(ready_w)],
        pass_fds=[ready_w], stdout=log, stderr=log, start_new_session=True)
    os.close(ready_w)
    # Xvfb writes its number and a newline once it listens, and ends if the
    # pipe is closed before the newline; an empty read means it ended.
    got = b''
    while not got.endswith(b'\n'):
        part = os.read(ready_r, 32)
        if not part:
            break
        got += part
    os.close(ready_r)
    if not got.endswith(b'\n'):
        server.wait()
        raise RuntimeError(f'Xvfb :{number} did not start (display taken?)')
    return server


def stop(server):
    server.terminate()
    try:
        server.wait(5)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()


def find_window(pids, env, timeout):
    """The first mapped window of one of the processes (by _NET_WM_PID), or None."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for pid in pids():
            found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--pid', str(pid)],
                                   env=env, capture_output=True, text=True).stdout.split()
            if found:
                return int(found[0])
        time.sleep(0.2)
    return None


def screenshot(path, env):
    subprocess.run(['import', '-window', 'root', path], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
