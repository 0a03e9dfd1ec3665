#!/usr/bin/python3
"""Side by side: `veltrano-cli plot` of a stored 1,000,000-point spectrum to PNG
against a Python peer doing the same work (sqlite3 read, json.loads, matplotlib
line plot 10 x 7 in at 100 dpi saved as PNG), in one run.

Usage: bench/plot_peer.py PATH/TO/veltrano-cli [--points N] [--runs R]
(matplotlib from Debian: apt-get install python3-matplotlib; run with /usr/bin/python3)
The spectrum is stored with `veltrano-cli add`; prints the median wall time of
each and the ratio peer / veltrano-cli.
"""
import argparse
import json
import math
import os
import sqlite3
import subprocess
import sys
import tempfile

from peer_timing import side_by_side


def peer_plot(db_path, experiment_id, out):
    """What the Python peer does for one figure."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    db = sqlite3.connect(db_path)
    row = db.execute("SELECT data_points, x_axis_label, y_axis_label FROM spectrometer_data "
                     "WHERE experiment_id = ? ORDER BY id", (experiment_id,)).fetchone()
    db.close()
    points = json.loads(row[0])
    fig, ax = plt.subplots(figsize=(10, 7), dpi=100)
    ax.plot([p[0] for p in points], [p[1] for p in points], linewidth=1)
    ax.set_xlabel(row[1])
    ax.set_ylabel(row[2])
    ax.grid(True)
    fig.savefig(out, dpi=100, bbox_inches="tight", pad_inches=0.1)


TARGET_RATIO = 12


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", nargs="?")
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--peer", nargs=2, metavar=("DB", "OUT"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.peer:
        peer_plot(args.peer[0], 1, args.peer[1])
        return

    with tempfile.TemporaryDirectory() as tmp:
        txt = os.path.join(tmp, "spectrum.txt")
        with open(txt, "w") as f:
            f.write("Field (G) Intensity\n")
            for i in range(args.points):
                x = 3300.0 + i * 0.0002
                f.write(f"{x:.4f} {math.sin(i * 1e-4) * 1.5e4 + math.sin(i * 0.37) * 60:.6f}\n")
        db = os.path.join(tmp, "experiments.db")
        subprocess.run([args.cli, "add", "--db", db, txt], check=True, capture_output=True)
        side_by_side(
            args.runs,
            lambda run: [sys.executable, __file__, "--peer", db, os.path.join(tmp, f"peer{run}.png")],
            lambda run: [args.cli, "plot", "--db", db, "1", os.path.join(tmp, f"cli{run}.png")],
            "python peer (sqlite3 + json.loads + matplotlib PNG)", "veltrano-cli plot", TARGET_RATIO)

if __name__ == "__main__":
    main()
