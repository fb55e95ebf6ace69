#!/usr/bin/env bash
# Compares the shared library's defined dynamic symbols with the promised export lists.
set -uo pipefail
lib=$1; shift
expected=$(cat /dev/null "$@" | sed 's/#.*//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
actual=$(nm -D --defined-only "$lib" 2>/dev/null | awk '$2 ~ /^[TDBRVWi]$/ {print $3}' | sed 's/@.*//' | sort -u)
if [ "$expected" != "$actual" ]; then
  echo "Exported symbols differ from the lists (< expected, > actual):"
  diff <(echo "$expected") <(echo "$actual")
  exit 1
fi
echo "$(printf '%s' "$actual" | grep -c .) exports match."
