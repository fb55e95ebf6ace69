#!/usr/bin/env bash
# Compares the shared library's exported symbols with the promised export lists.
#   check_exports.sh <libVoxtrelSDK.so> <list>...
#   check_exports.sh --dll <objdump> <VoxtrelSDK.dll> <list>...   (also: only system DLLs imported)
set -uo pipefail
dll=0
if [ "${1:-}" = "--dll" ]; then
  dll=1
  objdump=$2
  shift 2
fi
lib=$1; shift
expected=$(cat /dev/null "$@" | sed 's/#.*//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
if [ $dll -eq 1 ]; then
  headers=$("$objdump" -p "$lib") || { echo "cannot read $lib"; exit 1; }
  actual=$(echo "$headers" | awk '/^\[Ordinal\/Name Pointer\] Table/ {names = 1; next}
                                  names && /^[[:space:]]*\[/ {print $NF; next}
                                  names {names = 0}' | sort -u)
else
  actual=$(nm -D --defined-only "$lib" 2>/dev/null | awk '$2 ~ /^[TDBRVWi]$/ {print $3}' | sed 's/@.*//' | sort -u)
fi
status=0
if [ "$expected" != "$actual" ]; then
  echo "Exported symbols differ from the lists (< expected, > actual):"
  diff <(echo "$expected") <(echo "$actual")
  status=1
else
  echo "$(printf '%s' "$actual" | grep -c .) exports match."
fi
if [ $dll -eq 1 ]; then
  # The DLL must load on a bare Windows: the compiler's runtime is linked in, never imported.
  system_dlls='^(kernel32|user32|advapi32|ntdll|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+|ws2_32|winhttp|bcrypt|crypt32|ole32|shell32|d3d12|dxgi)\.dll$'
  imports=$(echo "$headers" | awk '/DLL Name:/ {print $3}' | sort -u)
  foreign=$(echo "$imports" | grep -viE "$system_dlls")
  if [ -n "$foreign" ]; then
    echo "Imports of DLLs that Windows does not ship:"
    echo "$foreign"
    status=1
  else
    echo "Imports only system DLLs: $(echo $imports)"
  fi
fi
exit $status
