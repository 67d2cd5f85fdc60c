#!/usr/bin/env bash
# Runs the ThreadSanitizer driver given as $1. GCC 12's ThreadSanitizer cannot start where the kernel
# places mappings with more random bits than it knows (vm.mmap_rnd_bits above 28: "unexpected memory
# mapping"); there the run is tried again without address randomisation, and when even that is not
# allowed the test is reported skipped (exit 77), never passed.
set -uo pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$1" 2> >(tee "$log" >&2)
status=$?
wait
if [ "$status" -ne 0 ] && grep -q "unexpected memory mapping" "$log"; then
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    exec setarch "$(uname -m)" -R "$1"
  fi
  echo "ThreadSanitizer cannot start on this kernel (vm.mmap_rnd_bits $(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null)): skipped" >&2
  exit 77
fi
exit "$status"
