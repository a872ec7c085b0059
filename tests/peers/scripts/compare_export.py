#!/usr/bin/python3
# Checks `kx export` output against the records dbfread reads from the same
# table: usage compare_export.py csv TABLE.dbf EXPORT.csv
#                  compare_export.py sql TABLE.dbf DATABASE.sqlite TABLENAME
#        [--memos LISTING.tsv]
# The CSV is read with Python's csv module, the SQL through a database the
# sqlite3 program loaded. With --memos the memo texts are the last column of
# the writer's listing instead: dbfread reads a dBASE IV memo file's blocks
# as 512 bytes whatever size its header gives. Prints "OK n" (records
# compared), or each difference and exits 1.
import csv
import datetime
import decimal
import sqlite3
import sys

import dbfread


def expected(field, value):
    """dbfread's value in the form kx export writes it; None for blank."""
    if value is None or value == "":
        return None
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, (int, float)):
        return decimal.Decimal("%.*f" % (field.decimal_count, value))
    return value


def as_number(text):
    return None if text in (None, "") else decimal.Decimal(str(text))


def exported_csv(table, path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    if rows[0] != [fl.name for fl in table.fields]:
        sys.exit("header %r" % rows[0])
    return rows[1:]


def exported_sql(table, path, name):
    db = sqlite3.connect(path)
    rows = db.execute('SELECT * FROM "%s" ORDER BY rowid' % name).fetchall()
    out = []
    for row in rows:
        shown = []
        for fl, v in zip(table.fields, row):
            if fl.type == "L" and v is not None:
                v = "true" if v else "false"
            shown.append(v)
        out.append(shown)
    return out


def unescape(text):
    return (text.replace("\\\\", "\0").replace("\\n", "\n").replace("\\r", "\r")
            .replace("\\t", "\t").replace("\0", "\\"))


def listed_memos(path):
    with open(path, encoding="utf-8") as f:
        return [unescape(line.rstrip("\n").split("\t")[-1]) for line in f if line.startswith("-")]


def main():
    args = sys.argv[1:]
    memos = None
    if "--memos" in args:
        at = args.index("--memos")
        memos = listed_memos(args[at + 1])
        del args[at:at + 2]
    sys.argv[1:] = args
    mode, path = sys.argv[1], sys.argv[2]
    table = dbfread.DBF(path, load=False, char_decode_errors="strict")
    got = exported_csv(table, sys.argv[3]) if mode == "csv" else exported_sql(table, sys.argv[3], sys.argv[4])
    want = list(table.records)
    faults = []
    if len(got) != len(want):
        faults.append("%d records exported, %d read" % (len(got), len(want)))
    for n, (record, row) in enumerate(zip(want, got), 1):
        for fl, value in zip(table.fields, row):
            w = expected(fl, memos[n - 1] if memos is not None and fl.type == "M" else record[fl.name])
            g = as_number(value) if fl.type in "NF" else (None if value in ("", None) else value)
            if mode == "sql" and isinstance(w, str):
                # The sqlite3 program reads its input by lines and drops a
                # CR before each LF, inside literals too; the file holds it.
                w = w.replace("\r\n", "\n")
            if w != g:
                faults.append("record %d %s: exported %r, dbfread %r" % (n, fl.name, g, w))
    if faults:
        print("\n".join(faults))
        sys.exit(1)
    print("OK %d" % len(want))


main()
