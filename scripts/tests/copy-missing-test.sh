#!/usr/bin/env bash
# The example's copies in build-run/example/ are made once: a second scripts/run keeps the
# user's changes to them, puts back a file that was deleted, and says where each one is.
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
from="$scratch/examples"
to="$scratch/build-run/example"
mkdir -p "$from"
printf 'USE "assessment.qv"\n' >"$from/analysis.txt"
printf 'dataset bytes' >"$from/assessment.qv"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

said=$(qv_copy_missing "$from" "$to" assessment.qv analysis.txt)
[ "$said" = "Copied $from/assessment.qv to $to/assessment.qv
Copied $from/analysis.txt to $to/analysis.txt" ] || fail "first copy said: $said"
cmp -s "$from/analysis.txt" "$to/analysis.txt" || fail "the analysis was not copied"
cmp -s "$from/assessment.qv" "$to/assessment.qv" || fail "the dataset was not copied"

# The user edits the analysis and saves over the dataset, and deletes nothing: both stay.
printf 'USE "assessment.qv"\nPROC NAME = DESCR\n' >"$to/analysis.txt"
printf 'saved from the windows' >"$to/assessment.qv"
said=$(qv_copy_missing "$from" "$to" assessment.qv analysis.txt)
[ "$said" = "Using $to/assessment.qv as it is (delete it to start again from $from/assessment.qv)
Using $to/analysis.txt as it is (delete it to start again from $from/analysis.txt)" ] ||
  fail "second copy said: $said"
[ "$(cat "$to/analysis.txt")" = 'USE "assessment.qv"
PROC NAME = DESCR' ] || fail "the edited analysis was overwritten"
[ "$(cat "$to/assessment.qv")" = 'saved from the windows' ] || fail "the saved dataset was overwritten"

# A deleted file comes back from the examples; the other keeps its changes.
rm "$to/analysis.txt"
said=$(qv_copy_missing "$from" "$to" assessment.qv analysis.txt)
[ "$said" = "Using $to/assessment.qv as it is (delete it to start again from $from/assessment.qv)
Copied $from/analysis.txt to $to/analysis.txt" ] || fail "third copy said: $said"
cmp -s "$from/analysis.txt" "$to/analysis.txt" || fail "the deleted analysis did not come back"
[ "$(cat "$to/assessment.qv")" = 'saved from the windows' ] || fail "the saved dataset was overwritten"

# scripts/run copies the example through it, never with a plain cp.
run="$(dirname "${BASH_SOURCE[0]}")/../run"
grep -q '^qv_copy_missing "$QV_ROOT/examples" "$work" assessment.qv analysis.txt$' "$run" ||
  fail "scripts/run does not copy the example with qv_copy_missing"
if grep -Eq '^[[:space:]]*cp[[:space:]]' "$run"; then fail "scripts/run still copies with cp"; fi
echo "passed"
