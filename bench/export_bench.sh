#!/bin/sh
# CSV export of one large table by kx and by two other readers of DBF files,
# in one run on one machine: GDAL's ogr2ogr (CSV) and pgdbf (PostgreSQL
# COPY text, its only output). Each is timed five times; the medians are
# printed as a table.
#
#   bench/export_bench.sh [KX] [RECORDS]
#
# KX is the kx program (default build/tools/kx/kx), RECORDS the table's size
# (default 1000000). The table (ID N, NAME C, AMOUNT N with decimals, DAY D,
# FLAG L) is made by kx itself. The two other programs come from Debian's
# gdal-bin and pgdbf and are installed here when missing; they are needed by
# this benchmark only.
set -eu

KX=$(realpath "${1:-build/tools/kx/kx}")
RECORDS=${2:-1000000}
RUNS=5

need() {
  command -v "$1" >/dev/null 2>&1 && return
  echo "installing $2 for $1" >&2
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y -q "$2" >/dev/null; else sudo apt-get install -y -q "$2" >/dev/null; fi
}
need ogr2ogr gdal-bin
need pgdbf pgdbf

WORK=$(mktemp -d "${TMPDIR:-/tmp}/kx-export-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
cd "$WORK"

# The records as delimited text, appended by the engine's own import.
awk -v n="$RECORDS" 'BEGIN {
  for (i = 1; i <= n; i++)
    printf "%d,\"Customer %d\",%.2f,%04d%02d%02d,%s\n", i, i, (i * 7919 % 1000000) / 100,
           1990 + i % 35, 1 + i % 12, 1 + i % 28, (i % 3 == 0) ? "T" : "F"
}' > records.txt
printf '%s\n' 'create bench ID,N,8,0;NAME,C,20,0;AMOUNT,N,12,2;DAY,D,8,0;FLAG,L,1,0' 'use bench exclusive' \
  'append from records.txt delimited' 'quit' | "$KX" shell > made.txt
rm records.txt
added=$(sed -n 3p made.txt)
[ "$added" = "$RECORDS" ] || { echo "making the table failed:" >&2; cat made.txt >&2; exit 1; }

# Seconds of one run of a command, its output going to OUT (removed first).
seconds() {
  rm -rf out
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

run_kx() { "$KX" export bench.dbf --format csv > out; }
run_ogr() { ogr2ogr -f CSV out bench.dbf; }
run_pgdbf() { pgdbf bench.dbf > out; }

row() {  # NAME VERSION FUNCTION
  times=""
  for i in $(seq "$RUNS"); do times="$times $(seconds "$3")"; done
  m=$(echo "$times" | tr ' ' '\n' | grep . | median)
  if [ -d out ]; then out_file=$(find out -type f | head -1); else out_file=out; fi
  lines=$(wc -l < "$out_file")
  bytes=$(wc -c < "$out_file")
  printf '| %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$m" \
    "$(echo "$RECORDS $m" | awk '{ printf "%.0f", $1 / $2 }')" "$lines" "$bytes"
}

echo "$RECORDS records, $(stat -c %s bench.dbf) bytes; median of $RUNS runs in seconds of wall time,"
echo "each writing to a file in the directory of the table"
echo
echo "| program | version | median s | records/s | output lines | output bytes |"
echo "|---|---|---|---|---|---|"
row "kx export --format csv" "this build" run_kx
row "ogr2ogr -f CSV" "$(ogr2ogr --version | sed 's/,.*//; s/GDAL //')" run_ogr
row "pgdbf" "$(dpkg-query -W -f '${Version}' pgdbf 2>/dev/null || echo '?')" run_pgdbf
