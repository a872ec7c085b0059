#!/usr/bin/python3
# Writes a table with a memo field through python3-dbf, for the memo tests:
#   write_memo_pydbf.py KIND TABLE.dbf TEXTS
# KIND 131 (dBASE III, .dbt) or 245 (FoxPro, .fpt); TEXTS holds one memo a
# line as hex bytes, "." for an empty one, "-" for one never assigned. Record n gets the
# title "rn". Memo bytes go in as cp437 text, the table's code page.
import sys

try:
    import dbf
except ImportError as err:
    sys.stderr.write("dbf is missing (Debian package python3-dbf): %s\n" % err)
    sys.exit(3)


def main():
    kind, path, texts_path = sys.argv[1:4]
    dbf_type = {"131": "db3", "245": "fp"}[kind]
    texts = []
    with open(texts_path) as f:
        for line in f.read().split("\n"):
            if line:
                texts.append(None if line == "-" else b"" if line == "." else bytes.fromhex(line))
    table = dbf.Table(path, "title C(10); notes M", dbf_type=dbf_type, codepage="cp437")
    table.open(dbf.READ_WRITE)
    for i, text in enumerate(texts):
        record = {"title": "r%d" % (i + 1)}
        if text is not None:
            record["notes"] = text.decode("cp437")
        table.append(record)
    table.close()


if __name__ == "__main__":
    main()
