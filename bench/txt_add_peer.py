#!/usr/bin/python3
"""Side by side: `veltrano-cli add` of a 1,000,000-line TXT spectrum against a
Python peer doing the same work (pandas read_csv, json.dumps, one sqlite3
transaction with the experiment and its spectrum row), in one run.

Usage: bench/txt_add_peer.py PATH/TO/veltrano-cli [--points N] [--runs R]
(pandas from Debian: apt-get install python3-pandas; run with /usr/bin/python3)
Prints the median wall time of each and the ratio peer / veltrano-cli.
"""
import argparse
import json
import os
import random
import sqlite3
import tempfile
import time

from peer_timing import add_side_by_side

import pandas as pd

SCHEMA = """
CREATE TABLE IF NOT EXISTS experiments (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL,
    description TEXT, created_date TEXT NOT NULL, modified_date TEXT NOT NULL, parameters TEXT, notes TEXT,
    metadata TEXT);
CREATE TABLE IF NOT EXISTS spectrometer_data (id INTEGER PRIMARY KEY AUTOINCREMENT,
    experiment_id INTEGER NOT NULL, data_points TEXT NOT NULL, x_axis_label TEXT, y_axis_label TEXT,
    measurement_params TEXT, timestamp TEXT,
    FOREIGN KEY (experiment_id) REFERENCES experiments (id) ON DELETE CASCADE);
"""


TARGET_RATIO = 10
TARGET_PEAK_MB = 70


def write_spectrum(path, points):
    rng = random.Random(7)
    with open(path, "w") as f:
        f.write("Field (G) Intensity\n")
        for i in range(points):
            f.write(f"{3300.0 + i * 0.0002:.4f} {rng.uniform(-1.5e4, 1.5e4):.6f}\n")


def peer_add(txt_path, db_path):
    """What the Python peer does for one file."""
    frame = pd.read_csv(txt_path, sep=r"\s+", skiprows=1, header=None, names=["x", "y"], engine="c")
    points = json.dumps(frame.to_numpy().tolist())
    now = time.strftime("%Y-%m-%dT%H:%M:%S")
    db = sqlite3.connect(db_path)
    db.execute("PRAGMA foreign_keys = ON")
    db.executescript(SCHEMA)
    with db:
        cur = db.execute(
            "INSERT INTO experiments (title, description, created_date, modified_date, parameters, notes, metadata) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            ("Импорт спектра — " + os.path.basename(txt_path), "Импортировано из " + txt_path, now, now, "",
             "Время импорта: " + now + "\nПараметры: {}", "{}"))
        db.execute(
            "INSERT INTO spectrometer_data (experiment_id, data_points, x_axis_label, y_axis_label, "
            "measurement_params, timestamp) VALUES (?, ?, ?, ?, ?, ?)",
            (cur.lastrowid, points, "Field (G)", "Intensity", "{}", now))
    db.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", nargs="?")
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--peer", nargs=2, metavar=("TXT", "DB"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.peer:
        peer_add(*args.peer)
        return

    with tempfile.TemporaryDirectory() as tmp:
        txt = os.path.join(tmp, "spectrum.txt")
        write_spectrum(txt, args.points)
        cli = add_side_by_side(args.cli, __file__, txt, tmp, args.runs, "python peer (pandas read_csv + json.dumps + sqlite3)", TARGET_RATIO)
        peak = max(r.peak_mib for r in cli)
        print(f"peak {peak:.0f} MiB (target under {TARGET_PEAK_MB} MB: "
              f"{'met' if peak * 1.048576 < TARGET_PEAK_MB else 'missed'})")

if __name__ == "__main__":
    main()
