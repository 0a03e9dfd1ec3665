#!/usr/bin/python3
"""Side by side: `veltrano-cli add` of a 1,000,000-point float64 BES3T data set
against a Python peer doing the same work (numpy fromfile, json.dumps, one
sqlite3 transaction with the experiment and its spectrum row), in one run.

Usage: bench/bruker_add_peer.py PATH/TO/veltrano-cli [--points N] [--runs R]
(numpy from Debian: apt-get install python3-numpy; run with /usr/bin/python3)
Both run as whole processes (bench/peer_timing.py); prints the median wall and CPU
time and the peak memory of each and the ratio peer / veltrano-cli.
"""
import argparse
import json
import os
import sqlite3
import tempfile
import time

import numpy as np

from peer_timing import add_side_by_side

SCHEMA = """
CREATE TABLE experiments (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, description TEXT,
    created_date TEXT, modified_date TEXT, parameters TEXT, notes TEXT, metadata TEXT);
CREATE TABLE spectrometer_data (id INTEGER PRIMARY KEY AUTOINCREMENT, experiment_id INTEGER NOT NULL,
    data_points TEXT, x_axis_label TEXT, y_axis_label TEXT, measurement_params TEXT, timestamp TEXT,
    FOREIGN KEY (experiment_id) REFERENCES experiments (id) ON DELETE CASCADE);
"""


def write_data_set(stem, points):
    descriptor = (
        "#DESC\t1.2 * DESCRIPTOR INFORMATION\nBSEQ\tBIG\nIKKF\tREAL\nXTYP\tIDX\nYTYP\tNODATA\nIRFMT\tD\n"
        f"XPTS\t{points}\nXMIN\t3300.0\nXWID\t200.0\nTITL\t'Benchmark'\nXNAM\t'Field'\nXUNI\t'G'\n"
        "#SPL\t1.2 * STANDARD PARAMETER LAYER\nMWFQ\t9.5e9\nMWPW\t0.002\nA1CT\t0.34\nA1SW\t0.02\n")
    with open(stem + ".DSC", "w") as f:
        f.write(descriptor)
    i = np.arange(points, dtype=np.float64)
    (np.sin(i * 1e-3) * 1e-3 + i * 1e-12).astype(">f8").tofile(stem + ".DTA")
    return stem + ".DSC"


def peer_add(dsc_path, db_path):
    """What the Python peer does for one file."""
    params = {}
    with open(dsc_path) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#*":
                continue
            key, _, value = line.partition("\t")
            params[key] = value.strip().strip("'")
    n = int(params["XPTS"])
    dtype = {"D": "f8", "F": "f4", "I": "i4", "S": "i2", "C": "i1"}[params["IRFMT"]]
    order = ">" if params.get("BSEQ", "BIG") == "BIG" else "<"
    y = np.fromfile(dsc_path[:-4] + ".DTA", dtype=order + dtype, count=n).astype(np.float64)
    x = float(params["XMIN"]) + np.arange(n) * (float(params["XWID"]) / (n - 1))
    points = json.dumps(np.column_stack((x, y)).tolist())
    now = time.strftime("%Y-%m-%dT%H:%M:%S")
    db = sqlite3.connect(db_path)
    db.executescript(SCHEMA)
    with db:
        cur = db.execute(
            "INSERT INTO experiments (title, description, created_date, modified_date, parameters, notes, metadata) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            ("Импорт спектра — " + os.path.basename(dsc_path), "Импортировано из " + dsc_path, now, now,
             "\n".join(f"{k} = {v}" for k, v in params.items()), "",
             json.dumps({"spectrum_x_axis": "magnetic_field_gauss"})))
        db.execute(
            "INSERT INTO spectrometer_data (experiment_id, data_points, x_axis_label, y_axis_label, "
            "measurement_params, timestamp) VALUES (?, ?, ?, ?, ?, ?)",
            (cur.lastrowid, points, "Field (G)", "Intensity", json.dumps(params, ensure_ascii=True), now))
    db.close()


TARGET_RATIO = 15


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli", nargs="?")
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--runs", type=int, default=5)
    # One peer run on its own, timed as a whole process from outside.
    parser.add_argument("--peer", nargs=2, metavar=("DSC", "DB"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.peer:
        peer_add(*args.peer)
        return

    with tempfile.TemporaryDirectory() as tmp:
        dsc = write_data_set(os.path.join(tmp, "cw"), args.points)
        cli = add_side_by_side(args.cli, __file__, dsc, tmp, args.runs, "python peer (numpy fromfile + json.dumps + sqlite3)", TARGET_RATIO)

if __name__ == "__main__":
    main()
