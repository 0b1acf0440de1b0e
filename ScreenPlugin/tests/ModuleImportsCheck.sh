#!/usr/bin/env bash
# The module is linked statically: it may import system DLLs only, and must export the two
# entry points under their plain names.
# Usage: ModuleImportsCheck.sh OBJDUMP MODULE.dll
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")
allowed='^(kernel32|user32|gdi32|advapi32|ole32|oleaut32|comctl32|comdlg32|shell32|winmm|ws2_32|msvcrt|uuid|shlwapi|version|rpcrt4|setupapi|imm32)\.dll$'
bad=0
while read -r name; do
  lower=$(printf '%s' "$name" | tr 'A-Z' 'a-z')
  if ! [[ $lower =~ $allowed ]]; then
    echo "not a system DLL: $name"
    bad=1
  fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
for export in ZTTessarynGetCount ZTTessarynGetInfo; do
  if ! grep -Eq "[[:space:]]${export}\$" <<<"$dump"; then
    echo "missing plain export: $export"
    bad=1
  fi
done
if grep -Eq 'ZTTessarynGet(Count|Info)@' <<<"$dump"; then
  echo "decorated export name found"
  bad=1
fi
[ $bad -eq 0 ] && echo "imports: system DLLs only; exports plain"
exit $bad
