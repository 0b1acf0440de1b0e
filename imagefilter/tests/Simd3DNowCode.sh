#!/bin/sh
# The 3DNow kernels cannot run on a processor without 3DNow, so their code is checked in the
# built library instead: each must exist and hold the 3DNow byte average, the instruction
# the MMX-extension body it shares is instantiated with.
# Usage: Simd3DNowCode.sh OBJDUMP LIBRARY
set -eu
objdump=$1
library=$2
listing=$("$objdump" -d -C --no-show-raw-insn "$library")
status=0
for kernel in Yuy2ToYv12_3DNow UyvyToYv12_3DNow; do
  body=$(printf '%s\n' "$listing" | awk -v name="<$kernel(" '
    /^[0-9a-f]+ <.*>:$/ { inside = index($0, name) > 0; next }
    inside { print }')
  if [ -z "$body" ]; then
    echo "$kernel: not found in $library"
    status=1
    continue
  fi
  count=$(printf '%s\n' "$body" | grep -c 'pavgusb' || true)
  if [ "$count" -eq 0 ]; then
    echo "$kernel: no pavgusb in its code"
    status=1
  else
    echo "$kernel: $count pavgusb"
  fi
  if printf '%s\n' "$body" | grep -q 'pavgb\|movntq\|%xmm'; then
    echo "$kernel: holds MMX-extension or SSE instructions"
    status=1
  fi
done
exit $status
