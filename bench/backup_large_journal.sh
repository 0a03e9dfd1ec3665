#!/usr/bin/env bash
# Times `veltrano-cli backup` and `restore` on a large journal made up here: a
# database with spectra (about 100 MB) and 10,000 attachments (about 900 MB, half
# of them incompressible), then checks the restore file by file and table by table.
# Usage: bench/backup_large_journal.sh build/bin/veltrano-cli [RUNS]  (needs ~4 GB in $TMPDIR)
set -euo pipefail
cli=$(readlink -f "$1")
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
journal=$work/journal
mkdir -p "$journal/attachments"

(cd "$journal" && "$cli" list >/dev/null)  # creates the schema
python3 - "$journal" <<'PY'
import json, os, random, sqlite3, sys
journal = sys.argv[1]
random.seed(7)
db = sqlite3.connect(os.path.join(journal, "experiments.db"))
points = json.dumps([[3300 + i * 0.05, random.random()] for i in range(4000)])
for e in range(2000):
    cur = db.execute("INSERT INTO experiments (title, description, created_date, modified_date, metadata) "
                     "VALUES (?, ?, '2026-01-01T10:00:00', '2026-01-01T10:00:00', '{}')",
                     (f"Опыт {e}", "описание " * 20))
    exp = cur.lastrowid
    db.execute("INSERT INTO spectrometer_data (experiment_id, data_points, x_axis_label, y_axis_label, timestamp) "
               "VALUES (?, ?, 'Field', 'Intensity', '2026-01-01T10:00:00')", (exp, points))
    for a in range(5):
        n = e * 5 + a
        sub = os.path.join(journal, "attachments", str(exp))
        os.makedirs(sub, exist_ok=True)
        name = f"file{a}.{'png' if n % 2 else 'txt'}"
        size = 90_000
        with open(os.path.join(sub, name), "wb") as f:
            f.write(os.urandom(size) if n % 2 else (b"3300.05 0.123456\n" * (size // 17 + 1))[:size])
        db.execute("INSERT INTO attachments (experiment_id, file_path, file_type, created_date) "
                   "VALUES (?, ?, ?, '2026-01-01T10:00:00')",
                   (exp, f"attachments/{exp}/{name}", name.rsplit('.', 1)[1]))
db.commit()
PY
echo "journal: $(du -sh "$journal" | cut -f1), $(find "$journal/attachments" -type f | wc -l) attachments," \
     "database $(du -h "$journal/experiments.db" | cut -f1)"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
backup_times=()
restore_times=()
for run in $(seq "$runs"); do
  rm -rf "$work/out.zip" "$work/restored"
  sync
  start=$(date +%s.%N)
  (cd "$journal" && "$cli" backup "$work/out.zip" >/dev/null)
  backup_times+=("$(echo "$(date +%s.%N) - $start" | bc)")
  start=$(date +%s.%N)
  "$cli" restore "$work/out.zip" "$work/restored" >/dev/null
  restore_times+=("$(echo "$(date +%s.%N) - $start" | bc)")
done
diff -r "$journal/attachments" "$work/restored/attachments"
python3 - "$journal/experiments.db" "$work/restored/experiments.db" <<'PY'
import sqlite3, sys
def dump(path):
    db = sqlite3.connect(path)
    return list(db.iterdump())
assert dump(sys.argv[1]) == dump(sys.argv[2]), "tables differ"
PY
echo "archive: $(du -h "$work/out.zip" | cut -f1); restore identical (every file, every table)"
echo "backup  median of $runs: $(printf '%s\n' "${backup_times[@]}" | median) s  (runs: ${backup_times[*]})"
echo "restore median of $runs: $(printf '%s\n' "${restore_times[@]}" | median) s  (runs: ${restore_times[*]})"
