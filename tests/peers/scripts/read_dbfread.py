#!/usr/bin/python3
# Prints a table as the dbfread library reads it, in the listing form the
# peer tests compare: usage read_dbfread.py TABLE.dbf ENCODING
#   VERSION 0xhh / RECORDS n / FIELD name type length decimals, then one
#   line per record, active records first and deleted ones after (dbfread
#   keeps the two apart), each "-" or "*" and its values, tab-separated.
#   ENCODING "-" decodes in the code page the table's language byte names.
import sys

try:
    import dbfread
except ImportError as err:
    sys.stderr.write("dbfread is missing (Debian package python3-dbfread): %s\n" % err)
    sys.exit(3)


def escape(text):
    out = []
    for ch in text:
        c = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif c < 32 or c == 127:
            out.append("\\x%02x" % c)
        else:
            out.append(ch)
    return "".join(out)


def shown(field, value):
    if value is None:
        return "?" if field.type == "L" else ""
    if field.type == "L":
        return "T" if value else "F"
    if field.type == "D":
        return "%04d-%02d-%02d" % (value.year, value.month, value.day)
    if field.type in "NF":
        return "%.*f" % (field.decimal_count, value)
    if isinstance(value, bytes):
        return "".join("\\x%02x" % b for b in value)
    return escape(value)


def main():
    path, encoding = sys.argv[1], sys.argv[2]
    table = dbfread.DBF(path, encoding=None if encoding == "-" else encoding, load=False)
    lines = ["VERSION 0x%02x" % table.header.dbversion, "RECORDS %d" % table.header.numrecords]
    for f in table.fields:
        lines.append("FIELD %s %s %d %d" % (f.name, f.type, f.length, f.decimal_count))
    for flag, records in (("-", table.records), ("*", table.deleted)):
        for record in records:
            lines.append("\t".join([flag] + [shown(f, record[f.name]) for f in table.fields]))
    sys.stdout.buffer.write("".join(line + "\n" for line in lines).encode("utf-8"))


if __name__ == "__main__":
    main()
