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


def side_by_side(runs, peer_command, our_command, peer_name, our_name, target_ratio):
    """Alternating whole-process runs of the peer and of ours (each command a function
    of the run's number), their report and the ratio against its target; returns our runs."""
    peer, ours = [], []
    for run in range(runs):
        # Alternating runs share whatever else the machine is doing; the peer runs
        # as a process of its own, as the program does.
        peer.append(run_timed(peer_command(run)))
        ours.append(run_timed(our_command(run)))
    print(f"runs: {runs} (medians)")
    report(peer_name, peer)
    report(our_name, ours)
    ratio = wall_ratio(peer, ours)
    print(f"ratio: {ratio:.1f}x (target {target_ratio:.0f}x: {'met' if ratio >= target_ratio else 'missed'})")
    return ours


def add_side_by_side(cli, peer_script, data_file, tmp, runs, peer_name, target_ratio):
    """`veltrano-cli add` of one file against the peer script's --peer run, each run
    into a journal of its own; returns our runs."""
    ours = side_by_side(
        runs,
        lambda run: [sys.executable, peer_script, "--peer", data_file, os.path.join(tmp, f"peer{run}.db")],
        lambda run: [cli, "add", "--db", os.path.join(tmp, f"cli{run}.db"), data_file],
        peer_name, "veltrano-cli add", target_ratio)
    if any(r.stdout.strip() != "1" for r in ours):
        sys.exit("veltrano-cli add printed no id")
    return ours
