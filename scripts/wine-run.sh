#!/usr/bin/env bash
# Runs one cross-built Windows program under wine, in the build's own wine prefix.
# VELMAR_WINEPREFIX overrides the prefix; a wine server already running for it (scripts/run-windows.sh
# keeps one) is reused, which saves the start-up of one per program.
#
# Now and then wine fails to start a program at all: it exits within a second having printed nothing
# ("failed to map the shared user data"). The kernel starts wine64's heap anywhere in the 1 GiB above
# its fixed load address (0x7d000000), and about one start in a few thousand that heap covers 0x7ffe0000,
# where wine must map its shared user data page; this wine has no preloader to reserve it first. Without
# address randomisation the heap starts right after the loader, so wine runs that way where the machine
# allows it (containers may refuse it).
# For what is left, a test program prints "Running main() from" before anything else, so one that ran
# and failed always has that line; one without it, after a failed exit, was not started and is run once
# more. Every such retry is written to stderr and appended, with what wine wrote to stderr, to
# VELMAR_WINE_RETRY_LOG when that names a file.
set -euo pipefail
wine=${VELMAR_WINE:-/usr/lib/wine/wine64}
launch=("$wine")
if setarch -R true 2>/dev/null; then
  launch=(setarch -R "$wine")
fi
export WINEPREFIX=${VELMAR_WINEPREFIX:-${WINEPREFIX:-$HOME/.wine-velmar}}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko install prompts; nothing here needs them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

test_program=false
for argument in "$@"; do
  case $argument in --gtest_*) test_program=true ;; esac
done
if ! $test_program; then
  exec "${launch[@]}" "$@"
fi

output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2; do
  status=0
  # The output still streams (a case that hangs until its time-out shows what it printed).
  "${launch[@]}" "$@" > >(tee "$output") 2> >(tee "$errors" >&2) || status=$?
  wait  # for the tees to write the last of the output
  if [ $status -eq 0 ] || [ $attempt -eq 2 ] || grep -q '^Running main() from' "$output"; then
    exit $status
  fi
  note="wine-run: not started (exit status $status, nothing printed), running it once more: $*"
  echo "$note" >&2
  if [ -n "${VELMAR_WINE_RETRY_LOG:-}" ]; then
    { echo "$(date -u +%FT%TZ) $note"; sed 's/^/    /' "$errors"; } >> "$VELMAR_WINE_RETRY_LOG"
  fi
done
