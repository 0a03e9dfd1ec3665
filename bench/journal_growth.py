#!/usr/bin/python3
"""A journal that grows: whole-process time of `veltrano-cli report --pdf --all` over
journals of 250, 500, 1,000 and 2,000 experiments of 2,000 points each, and of opening
one experiment's spectrum (`context` of one experiment, which reads its spectra) in a journal of 20,000
experiments against a journal of one.

Usage: bench/journal_growth.py PATH/TO/veltrano-cli [--sizes 250,500,1000,2000] [--points N]
       [--big N] [--runs R] [--open-runs R] [--keep DIR] [--older-journal]
Targets: report time linear in the number of experiments (time per experiment of the
largest journal within 25 % of the smallest's), under 30 s for 2,000; one spectrum opened
in the large journal within 10 % of the time in the journal of one.

--older-journal drops the experiment indexes after filling, as a journal of an older
program has none: a program that adds them does so at its first open (the first report
run), one that does not shows the cost of reading without them.
--keep DIR keeps the journals there and reuses those already made with the same sizes.
"""
import argparse
import os
import sqlite3
import statistics
import subprocess
import sys
import tempfile

from peer_timing import report, run_timed
from report_timing import ELEXSYS_TEXT, fill_journal

TARGET_REPORT_SECONDS = 30.0
TARGET_LINEAR_RATIO = 1.25
TARGET_OPEN_RATIO = 1.10
EXPERIMENT_INDEXES = ("attachments_by_experiment", "spectrometer_data_by_experiment")


def make_journal(cli, db_path, experiments, points, older):
    """A journal made by the program (its schema), filled in one transaction; every
    experiment holds the same sweep."""
    if os.path.exists(db_path):
        return db_path
    partial = db_path + ".partial"
    if os.path.exists(partial):
        os.remove(partial)
    db = fill_journal(cli, partial, experiments, points,
                      ELEXSYS_TEXT.replace("Npoint = 10000", f"Npoint = {points}"))
    if older:
        with db:
            for index in EXPERIMENT_INDEXES:
                db.execute(f"DROP INDEX IF EXISTS {index}")
    db.close()
    os.rename(partial, db_path)
    return db_path


def middle_id(db_path):
    """The id of the experiment in the middle of the journal, as text."""
    db = sqlite3.connect(db_path)
    ids = [row[0] for row in db.execute("SELECT id FROM experiments ORDER BY id")]
    db.close()
    return str(ids[len(ids) // 2])


def journal_path(folder, experiments, points, older):
    return os.path.join(folder, f"journal-{experiments}x{points}{'-older' if older else ''}.db")


def time_reports(args, folder):
    print(f"report --pdf --all, {args.points} points per experiment, runs: {args.runs} (medians)")
    per_experiment = {}
    for size in args.sizes:
        db_path = make_journal(args.cli, journal_path(folder, size, args.points, args.older_journal), size,
                               args.points, args.older_journal)
        out = os.path.join(folder, f"report-{size}.pdf")
        runs = [run_timed([args.cli, "report", "--db", db_path, "--pdf", out, "--all"]) for _ in range(args.runs)]
        report(f"  {size} experiments ({os.path.getsize(db_path) / 2**20:.0f} MiB)", runs)
        wall = statistics.median(r.wall for r in runs)
        per_experiment[size] = wall / size
        print(f"    {wall / size * 1000:.1f} ms per experiment")
    smallest, largest = min(args.sizes), max(args.sizes)
    ratio = per_experiment[largest] / per_experiment[smallest]
    print(f"  time per experiment, {largest} over {smallest}: {ratio:.2f} "
          f"({'met' if ratio <= TARGET_LINEAR_RATIO else 'missed'}: at most {TARGET_LINEAR_RATIO})")
    if 2000 in per_experiment:
        wall = per_experiment[2000] * 2000
        print(f"  2000 experiments: {wall:.1f} s "
              f"({'met' if wall < TARGET_REPORT_SECONDS else 'missed'}: under {TARGET_REPORT_SECONDS:.0f} s)")


def time_open_one(args, folder):
    one = make_journal(args.cli, journal_path(folder, 1, args.points, args.older_journal), 1, args.points,
                       args.older_journal)
    big = make_journal(args.cli, journal_path(folder, args.big, args.points, args.older_journal), args.big,
                       args.points, args.older_journal)
    # The first open of an older journal adds its indexes: not part of opening a spectrum.
    for db_path in (one, big):
        subprocess.run([args.cli, "list", "--db", db_path], check=True, stdout=subprocess.DEVNULL)
    runs = {one: [], big: []}
    for _ in range(args.open_runs):
        for db_path, experiment in ((one, middle_id(one)), (big, middle_id(big))):
            # `context` reads the experiment and its spectra and writes no file.
            runs[db_path].append(run_timed([args.cli, "context", "--db", db_path, experiment]))
    print(f"one experiment's spectrum (context), runs: {args.open_runs} (medians)")
    report("  journal of 1", runs[one])
    report(f"  journal of {args.big} ({os.path.getsize(big) / 2**20:.0f} MiB)", runs[big])
    for measure in ("wall", "cpu"):
        ratio = (statistics.median(getattr(r, measure) for r in runs[big]) /
                 statistics.median(getattr(r, measure) for r in runs[one]))
        print(f"  large over one, {measure}: {ratio:.2f} ({'met' if ratio <= TARGET_OPEN_RATIO else 'missed'}: "
              f"at most {TARGET_OPEN_RATIO})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("--sizes", type=lambda text: [int(n) for n in text.split(",")],
                        default=[250, 500, 1000, 2000])
    parser.add_argument("--points", type=int, default=2000)
    parser.add_argument("--big", type=int, default=20_000, help="experiments of the large journal; 0: skip")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--open-runs", type=int, default=15)
    parser.add_argument("--keep")
    parser.add_argument("--older-journal", action="store_true")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        folder = args.keep or tmp
        os.makedirs(folder, exist_ok=True)
        if args.sizes != [0]:
            time_reports(args, folder)
        if args.big:
            time_open_one(args, folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
