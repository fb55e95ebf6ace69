#!/usr/bin/env bash
# scripts/wine-run.sh runs a test program once more only when wine did not start it: a failed exit with
# nothing printed. A program that ran and failed, or one that is not a test program, keeps its status.
# A stand-in for wine plays each case; the log of retries keeps what it wrote to stderr.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-in takes its behaviour per call from the words of $work/plan, one word per call:
# "silent" exits 1 printing nothing, "fail" prints the first line then fails, "pass" prints it and passes.
cat > "$work/wine" <<'STANDIN'
#!/usr/bin/env bash
calls=$(( $(cat "$WORK/calls" 2>/dev/null || echo 0) + 1 ))
echo $calls > "$WORK/calls"
cat /proc/self/personality > "$WORK/personality"
case $(cut -d' ' -f$calls "$WORK/plan") in
  silent) echo "wine: why" >&2; exit 1 ;;
  fail) echo "Running main() from TestMain.cpp"; echo "[  FAILED  ] Case"; exit 1 ;;
  pass) echo "Running main() from TestMain.cpp"; exit 0 ;;
esac
STANDIN
chmod +x "$work/wine"

failures=0
# plan | arguments | expected status | expected calls | expected retry log lines
while IFS='|' read -r plan arguments status calls retries; do
  echo "$plan" > "$work/plan"
  rm -f "$work/calls" "$work/retries"
  got=0
  WORK=$work VELMAR_WINE=$work/wine VELMAR_WINE_RETRY_LOG=$work/retries \
    "$here/../wine-run.sh" program.exe $arguments > "$work/out" 2>&1 || got=$?
  got_calls=$(cat "$work/calls")
  got_retries=$( [ -f "$work/retries" ] && grep -c "not started" "$work/retries" || echo 0)
  if [ "$got" != "$status" ] || [ "$got_calls" != "$calls" ] || [ "$got_retries" != "$retries" ]; then
    echo "FAILED: plan '$plan' args '$arguments': status $got (want $status), calls $got_calls (want $calls), retries logged $got_retries (want $retries)"
    cat "$work/out"
    failures=$((failures + 1))
  elif [ "$retries" != 0 ] && ! grep -q '^    wine: why' "$work/retries"; then
    echo "FAILED: plan '$plan': the retry log lacks what wine wrote to stderr"
    failures=$((failures + 1))
  fi
done <<'CASES'
pass|--gtest_filter=A.B|0|1|0
silent pass|--gtest_filter=A.B|0|2|1
silent silent|--gtest_filter=A.B|1|2|1
silent fail|--gtest_filter=A.B|1|2|1
fail pass|--gtest_filter=A.B|1|1|0
silent pass|--gtest_list_tests|0|2|1
silent pass||1|1|0
CASES

# Wine starts without address randomisation wherever the machine allows it, test program or not.
if setarch -R true 2>/dev/null; then
  for arguments in --gtest_filter=A.B ""; do
    echo pass > "$work/plan"
    rm -f "$work/calls" "$work/personality"
    WORK=$work VELMAR_WINE=$work/wine "$here/../wine-run.sh" program.exe $arguments > /dev/null 2>&1 || true
    personality=$((16#$(cat "$work/personality" 2>/dev/null || echo 0)))
    if (( (personality & 0x0040000) == 0 )); then  # ADDR_NO_RANDOMIZE
      echo "FAILED: args '$arguments': wine started with address randomisation (personality $personality)"
      failures=$((failures + 1))
    fi
  done
fi
[ $failures -eq 0 ] && echo "all cases passed"
exit $failures
