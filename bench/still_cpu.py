#!/usr/bin/env python3
"""CPU of the desktop window while its picture stands still: the title at rest and the paused run.

    python3 bench/still_cpu.py --build build [--seconds 10] [--settle 4]

Starts a private Xvfb (1080 x 1920 x 24 screen), runs build/kelpora-wave in it with a scratch data
folder and reads the process's CPU time (utime + stime of /proc/PID/stat, its threads included)
over --seconds once --settle seconds have passed:

- title: the title screen left alone;
- paused: a kanagawa run (--stage kanagawa) paused with the P key, sent through the XTEST
  extension (libXtst by ctypes) with the pointer over the window, and left alone.

Prints the CPU in per cent of one core and the window's own count of the frames it drew and left
standing over its whole life (its last log line), where it reports them. The machine is
shared: compare figures of one run, not of different days.
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf('SC_CLK_TCK')


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime (fields 14, 15)


class xtest:
    """The few Xlib and XTEST calls to press a key with the pointer over the window."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library('X11') or 'libX11.so.6')
        self.xt = ctypes.CDLL(ctypes.util.find_library('Xtst') or 'libXtst.so.6')
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xt.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xt.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x11.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError(f'cannot open display {display}')

    def point(self, x, y):
        self.xt.XTestFakeMotionEvent(self.d, -1, x, y, 0)
        self.x11.XFlush(self.d)

    def key(self, name):
        code = self.x11.XKeysymToKeycode(self.d, self.x11.XStringToKeysym(name.encode()))
        self.xt.XTestFakeKeyEvent(self.d, code, 1, 0)
        self.x11.XFlush(self.d)
        time.sleep(0.05)
        self.xt.XTestFakeKeyEvent(self.d, code, 0, 0)
        self.x11.XFlush(self.d)


def measure(exe, display, args, keys, settle, seconds, data):
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER='dummy', ALSOFT_DRIVERS='null')
    log = tempfile.TemporaryFile()
    p = subprocess.Popen([exe, '--data-dir', data, '--screen', '540x960'] + args, env=env,
                         stdout=log, stderr=subprocess.STDOUT)
    try:
        time.sleep(settle)
        if p.poll() is not None:
            log.seek(0)
            sys.exit('still_cpu.py: the window ended early: ' + log.read().decode(errors='replace')[-400:])
        if keys:
            x = xtest(display)
            x.point(270, 480)
            for k in keys:
                x.key(k)
            time.sleep(2.0)  # the pause panel's slide and the music's fade
        c0, t0 = cpu_seconds(p.pid), time.monotonic()
        time.sleep(seconds)
        c1, t1 = cpu_seconds(p.pid), time.monotonic()
        cpu = 100.0 * (c1 - c0) / (t1 - t0)
    finally:
        p.terminate()  # SDL turns it into the window's close: the game ends as a player's would
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    log.seek(0)
    frames = [l for l in log.read().decode(errors='replace').splitlines() if 'frames drawn' in l]
    return cpu, (frames[-1].strip() if frames else '')


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--build', required=True)
    ap.add_argument('--seconds', type=float, default=10)
    ap.add_argument('--settle', type=float, default=4)
    a = ap.parse_args()
    exe = os.path.join(a.build, 'kelpora-wave')
    if not os.access(exe, os.X_OK):
        sys.exit(f'still_cpu.py: {exe} is missing (build kelpora_play first)')
    if not shutil.which('Xvfb'):
        sys.exit('still_cpu.py: Xvfb is not installed')
    display = f':{90 + os.getpid() % 100}'
    xvfb = subprocess.Popen(['Xvfb', display, '-screen', '0', '1080x1920x24', '-nolisten', 'tcp'],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        with tempfile.TemporaryDirectory() as data:
            title, frames = measure(exe, display, [], [], a.settle, a.seconds, data)
            print(f'title at rest   {title:6.1f} % of a core over {a.seconds:.0f} s   {frames}')
        with tempfile.TemporaryDirectory() as data:
            paused, frames = measure(exe, display, ['--stage', 'kanagawa'], ['p'], a.settle, a.seconds, data)
            print(f'paused run      {paused:6.1f} % of a core over {a.seconds:.0f} s   {frames}')
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == '__main__':
    main()
