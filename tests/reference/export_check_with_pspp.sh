#!/bin/sh
# Reads the golden export (testdata/export/golden.csv with golden.sps) with GNU PSPP, an
# independent reader of SPSS syntax, and checks that every value arrives exactly as the
# fixture of DatabaseExportTest defines it and that the labels arrive whole.
# Needs pspp (Debian package pspp); the tests themselves never run it.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
dir="$root/testdata/export"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|@DIR@|$dir|g" "$dir/golden.sps" > "$work/check.sps"
cat >> "$work/check.sps" <<'SPS'
COMPUTE k = $CASENUM.
DO IF k = 1.
COMPUTE ok = ID = 123456789 AND Q1 = 1 AND Q2 = 8 AND SCORE = 0.1 AND WT = 1/3.
ELSE IF k = 2.
COMPUTE ok = ID = 12345678901234567 AND Q1 = 2 AND Q2 = 126 AND SCORE = 250.5 AND WT = 5.
ELSE IF k = 3.
COMPUTE ok = ID = 0.1 AND Q1 = -5 AND Q2 = -127 AND SYSMIS(SCORE) AND WT = 1e300.
ELSE IF k = 4.
COMPUTE ok = SYSMIS(ID) AND SYSMIS(Q1) AND Q2 = 0 AND SCORE = -3.25 AND SYSMIS(WT).
END IF.
FORMATS k ok (F2.0).
LIST k ok.
DISPLAY LABELS.
SPS
echo "# $(pspp --version | head -n 1)"
pspp -O format=csv "$work/check.sps"
