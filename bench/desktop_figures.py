#!/usr/bin/env python3
"""The desktop's start-up and memory figures against their targets, measured (./kelpora bench
runs this after the benchmarks).

  desktop_figures.py --build build [--runs 3]

- start-up, in process: BM_startup_to_title_frame (bench/startup_bench.cpp), from opening the GL
  context to the first title frame drawn and finished, with its phases;
- start-up, whole process: kelpora_shot asked for the frame after the title's first tick, timed
  from its exec to its exit (so also the picture read back, the PNG written and the teardown:
  more than the start-up itself); and the launch alone (kelpora_shot refusing a call without
  --ticks), which added to the in-process figure gives process start to the first title frame;
- peak RSS: BM_heavy_run_memory (bench/memory_bench.cpp) in a process of its own: the autopilot on
  the night stage for three minutes of game time, drawn off screen;
- the heaviest frame: BM_crowded_frame_gl (bench/render_bench.cpp), a night run with every wave
  slot, creature slot and effect slot in use drawn on a 1080 x 1920 picture: the batches built,
  the calls handed to GL, and the two together against the frame target, with the draw calls.

Exits 1 when a figure is over its target (start-up under 1 s, peak RSS under 200 MB, a frame built
and submitted in 1 ms).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

STARTUP_TARGET_S = 1.0
RSS_TARGET_MB = 200.0
FRAME_TARGET_MS = 1.0


def bench(exe, name):
    """Runs one benchmark case in a process of its own; answers its JSON record."""
    r = subprocess.run([exe, '--benchmark_filter=^%s(/|$)' % name, '--benchmark_format=json'],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit('desktop_figures.py: %s failed: %s' % (name, r.stderr.strip()))
    runs = [b for b in json.loads(r.stdout)['benchmarks'] if b.get('run_type', 'iteration') == 'iteration']
    if not runs:
        sys.exit('desktop_figures.py: %s did not run' % name)
    if runs[0].get('error_occurred'):
        sys.exit('desktop_figures.py: %s: %s' % (name, runs[0].get('error_message')))
    return runs[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--build', required=True)
    ap.add_argument('--runs', type=int, default=3)
    a = ap.parse_args()
    exe = os.path.join(a.build, 'kelpora_bench')
    shot = os.path.join(a.build, 'kelpora_shot')
    for p in (exe, shot):
        if not os.access(p, os.X_OK):
            sys.exit('desktop_figures.py: %s is missing (build it first)' % p)

    over = []
    s = bench(exe, 'BM_startup_to_title_frame')
    startup_ms = s['real_time']
    print('start-up to the first title frame (in process, mean of %d): %.0f ms  [target < %.0f ms]'
          % (s['iterations'], startup_ms, STARTUP_TARGET_S * 1000))
    print('  GL context %.0f ms, atlas (%d pages) %.0f ms, assets and root scene %.0f ms, glyph atlases %.0f ms, '
          'title frames %.0f ms' % (s['gl_ms'], s['atlas_pages'], s['atlas_ms'], s['app_ms'], s['fonts_ms'],
                                     s['title_frame_ms']))
    if startup_ms >= STARTUP_TARGET_S * 1000:
        over.append('start-up')

    with tempfile.TemporaryDirectory(prefix='kelpora-figures-') as tmp:
        times = []
        for i in range(max(1, a.runs)):
            t = time.monotonic()
            r = subprocess.run([shot, '--ticks', '2', '--out', os.path.join(tmp, 'title.png'),
                                '--data-dir', os.path.join(tmp, 'data%d' % i)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            times.append(time.monotonic() - t)
            if r.returncode != 0:
                sys.exit('desktop_figures.py: kelpora_shot failed: ' + r.stderr.strip())
        # the launch alone: the shot refuses a call without --ticks after its libraries are loaded
        # and before it opens anything
        launch = []
        for _ in range(max(1, a.runs)):
            t = time.monotonic()
            r = subprocess.run([shot, '--out', os.path.join(tmp, 'none.png')], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            launch.append(time.monotonic() - t)
            if r.returncode != 2:
                sys.exit('desktop_figures.py: kelpora_shot without --ticks answered %d, not 2' % r.returncode)
    launch_ms = statistics.median(launch) * 1000
    print('kelpora_shot of the first title frame, exec to exit (%d runs): median %.0f ms, fastest %.0f ms'
          % (len(times), statistics.median(times) * 1000, min(times) * 1000))
    print('process launch (exec to main and back, median of %d): %.0f ms; with the in-process start-up: %.0f ms'
          % (len(launch), launch_ms, launch_ms + startup_ms))

    m = bench(exe, 'BM_heavy_run_memory')
    rss = m['peak_rss_mb']
    print('peak RSS, autopilot on night for %d ticks (%d runs, up to %d live effects, %d frames drawn): '
          '%.1f MB  [target < %.0f MB]%s'
          % (m['play_ticks'], m['runs'], m['max_live_effects'], m['frames_drawn'], rss, RSS_TARGET_MB,
             '' if m['hwm_reset'] else '  (the high-water mark could not be reset: includes the set-up)'))
    if rss >= RSS_TARGET_MB:
        over.append('peak RSS')

    f = bench(exe, 'BM_crowded_frame_gl')
    frame_ms = f['real_time'] / 1000  # manual time in microseconds
    print('heaviest frame, build and submit (%d frames, %d draw calls, %.0f triangles, %.0f culled): %.2f ms  '
          '[target <= %.0f ms]' % (f['iterations'], f['draw_calls'], f['triangles'], f['culled'], frame_ms,
                                   FRAME_TARGET_MS))
    print('  building the batches %.2f ms; handing them to GL %.2f ms (on a software GL such as llvmpipe this '
          'holds its vertex, setup and binning work); the driver finishing the picture %.1f ms'
          % (f['build_us'] / 1000, f['submit_us'] / 1000, f['finish_us'] / 1000))
    if frame_ms > FRAME_TARGET_MS:
        over.append('frame')
    if over:
        print('over target: ' + ', '.join(over))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
