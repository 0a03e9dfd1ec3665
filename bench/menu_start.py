#!/usr/bin/env python3
"""Whole-process start of Veltrano: from exec to the first paint of the main menu.

    bench/menu_start.py build/bin/veltrano_start_probe [--runs 5]

The probe is the program itself, ended at the menu's first paint. Each run
starts it in a fresh working folder (a new journal) on the platform of the
environment: QT_QPA_PLATFORM=offscreen, or a DISPLAY such as Xvfb. Prints
every run and the medians of wall time, CPU time and peak memory.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def run_once(probe):
    with tempfile.TemporaryDirectory() as folder:
        start = time.perf_counter()
        process = subprocess.Popen([os.path.abspath(probe)], cwd=folder, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        if status != 0:
            raise SystemExit(f"the probe ended with status {status}")
        return elapsed * 1000.0, (usage.ru_utime + usage.ru_stime) * 1000.0, usage.ru_maxrss / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("probe")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    platform = os.environ.get("QT_QPA_PLATFORM") or ("xcb " + os.environ.get("DISPLAY", "?"))
    run_once(args.probe)  # warms the file cache
    runs = [run_once(args.probe) for _ in range(args.runs)]
    for wall, cpu, mb in runs:
        print(f"  {wall:7.1f} ms  (CPU {cpu:6.1f} ms)  {mb:6.1f} MB")
    print(f"{platform}: start to first menu paint, median of {args.runs}: "
          f"{statistics.median(r[0] for r in runs):.1f} ms (CPU {statistics.median(r[1] for r in runs):.1f} ms), "
          f"peak memory {statistics.median(r[2] for r in runs):.1f} MB")


if __name__ == "__main__":
    main()
