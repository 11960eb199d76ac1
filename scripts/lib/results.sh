# Sourced by scripts/test and scripts/test-hardening: the closing line of a test
# suite, with its counts, and the running totals.
#
#   suite_line NAME STATUS PASSED FAILED SKIPPED [SKIP_REASONS]
#
# prints "==== NAME: VERDICT: P passed, F failed, S skipped" and adds the counts
# to TOTAL_PASSED, TOTAL_FAILED, TOTAL_SKIPPED. The verdict is "passed",
# "FAILED" (a failed test, or the suite's command failed: counted as one
# failure if none was counted), or "all skipped" with the reason when nothing
# ran; skipped tests are always named with their reason.
TOTAL_PASSED=0 TOTAL_FAILED=0 TOTAL_SKIPPED=0
FAILED_SUITES=()
SKIP_REASONS=()

suite_line() {
  local name=$1 status=$2 passed=$3 failed=$4 skipped=$5 reasons=${6:-}
  if ((status != 0 && failed == 0)); then failed=1; fi
  local verdict=passed note=""
  if ((failed > 0)); then
    verdict=FAILED
    FAILED_SUITES+=("$name")
  elif ((passed == 0 && skipped > 0)); then
    verdict="all skipped"
  elif ((passed == 0)); then
    verdict="FAILED (no test ran)"
    failed=1
    FAILED_SUITES+=("$name")
  fi
  if ((skipped > 0)); then
    note=" (skipped: ${reasons:-no reason given})"
    SKIP_REASONS+=("$name: $skipped skipped: ${reasons:-no reason given}")
  fi
  echo "==== $name: $verdict: $passed passed, $failed failed, $skipped skipped$note"
  TOTAL_PASSED=$((TOTAL_PASSED + passed))
  TOTAL_FAILED=$((TOTAL_FAILED + failed))
  TOTAL_SKIPPED=$((TOTAL_SKIPPED + skipped))
}

# The last "NAME: P passed, F failed, S skipped[ (skipped: ...)]" line of a
# suite's log, as "P F S" and the reasons on a second line.
closing_counts() {
  sed -nE 's/^[a-z-]+: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped( \(skipped: (.*)\))?$/\1 \2 \3\n\5/p' "$1" | tail -n 2
}
