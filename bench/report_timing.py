#!/usr/bin/python3
"""Whole-process time of `veltrano-cli report` over a journal of 50 experiments of
10,000 points each (the store benchmark's sweep and Elexsys parameters), as PDF and as
DOCX, in alternating runs: wall and CPU medians and the peak RSS.

Usage: bench/report_timing.py PATH/TO/veltrano-cli [--experiments N] [--points N] [--runs R]
Targets: each format under 0.8 s, peak under 150 MB.
"""
import argparse
import json
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

from peer_timing import report, run_timed

TARGET_SECONDS = 0.8
TARGET_PEAK_MB = 150

ELEXSYS_TEXT = """[Elexsys680par]
Name = NV Diamond T=77K
Date = 12/05/21
Time = 14:32:10
Frequency = 9.4
Power = 0.002
Power in dB. = 20 dB
CenterField = 3350
SweepWidth = 200
Gain = 60 dB
Npoint = 10000
Time of sweep = 1.5
Number of Scan = 4
Modulation = 1
XNAM = Field
XMIN = 3250
XWID = 200
"""


def field_sweep(count):
    """The sweep of bench_report.cpp: a derivative Lorentzian line with noise."""
    points = []
    state = 0x9E3779B97F4A7C15
    for i in range(count):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        noise = (state >> 11) / 9007199254740992.0 - 0.5
        x = 3250.0 + 200.0 * i / count
        d = (x - 3350.0) / 4.0
        points.append([x, -2 * d / ((1 + d * d) * (1 + d * d)) * 1e4 + noise * 50.0])
    return points


def fill_journal(cli, db_path, experiments, points, parameters=ELEXSYS_TEXT):
    """A journal made by the program at db_path (its schema), then filled in one
    transaction; every experiment holds the same sweep. Returns the open connection."""
    seed = os.path.join(os.path.dirname(db_path), "seed.txt")
    with open(seed, "w") as f:
        f.write("Field (G) Intensity\n1 2\n3 4\n")
    subprocess.run([cli, "add", "--db", db_path, seed], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    text = json.dumps(field_sweep(points))
    now = time.strftime("%Y-%m-%dT%H:%M:%S")
    db = sqlite3.connect(db_path)
    with db:
        db.execute("DELETE FROM spectrometer_data")
        db.execute("DELETE FROM experiments")
        for i in range(experiments):
            cur = db.execute(
                "INSERT INTO experiments (title, description, created_date, modified_date, parameters, notes, "
                "metadata) VALUES (?, ?, ?, ?, ?, ?, ?)",
                (f"Эксперимент {i + 1}", "", now, now, parameters, "", "{}"))
            db.execute(
                "INSERT INTO spectrometer_data (experiment_id, data_points, x_axis_label, y_axis_label, "
                "measurement_params, timestamp) VALUES (?, ?, ?, ?, ?, ?)",
                (cur.lastrowid, text, "Field (G)", "Intensity", "{}", now))
    return db


def make_journal(cli, folder, experiments, points):
    """A journal made by the program (its schema), then filled in one transaction."""
    db_path = os.path.join(folder, "experiments.db")
    fill_journal(cli, db_path, experiments, points).close()
    return db_path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("--experiments", type=int, default=50)
    parser.add_argument("--points", type=int, default=10_000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        db_path = make_journal(args.cli, tmp, args.experiments, args.points)
        runs = {"pdf": [], "docx": []}
        for _ in range(args.runs):
            for kind in runs:
                out = os.path.join(tmp, f"report.{kind}")
                runs[kind].append(run_timed([args.cli, "report", "--db", db_path, f"--{kind}", out, "--all"]))
        print(f"{args.experiments} experiments x {args.points} points, runs: {args.runs} (medians)")
        for kind, done in runs.items():
            report(f"veltrano-cli report --{kind}", done)
            wall = statistics.median(r.wall for r in done)
            peak = max(r.peak_mib for r in done) * 1.048576
            print(f"  {kind}: {'met' if wall < TARGET_SECONDS else 'missed'} (under {TARGET_SECONDS} s), "
                  f"peak {'met' if peak < TARGET_PEAK_MB else 'missed'} (under {TARGET_PEAK_MB} MB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
