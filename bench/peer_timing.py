"""Timing of whole processes for the side-by-side peers in this folder: wall time,
CPU time (user + system) and peak RSS of one child, as /usr/bin/time -v reports them."""
import os
import statistics
import subprocess
import sys
import tempfile
import time
from collections import namedtuple

Run = namedtuple("Run", "wall cpu peak_mib stdout")


def run_timed(command):
    """One child process; exits with its standard error when it fails."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        child = subprocess.Popen(command, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            err.seek(0)
            sys.exit(f"{command[0]} failed: {err.read().decode(errors='replace')}")
        out.seek(0)
        return Run(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, out.read().decode())


def report(name, runs):
    print(f"{name}: wall {statistics.median(r.wall for r in runs) * 1000:.0f} ms, "
          f"CPU {statistics.median(r.cpu for r in runs) * 1000:.0f} ms, "
          f"peak RSS {max(r.peak_mib for r in runs):.0f} MiB")


def wall_ratio(peer, ours):
    """Median wall time of the peer over ours."""
    return statistics.median(r.wall for r in peer) / statistics.median(r.wall for r in ours)
