#!/usr/bin/env bash
# Runs the generated physics scenes of scene_hashes natively and under emulated processors
# without AVX-512 (Haswell: AVX2) and without AVX (Westmere: SSE only), and compares the hashes:
# a log recorded on one machine must replay on another.
#   emulated_processors.sh <scene_hashes> [scenes] [frames]
# scene_hashes of a build without sanitizers: their shadow memory makes the emulator crawl.
set -euo pipefail
prog=$1
scenes=${2:-6}
frames=${3:-45}
if ! command -v qemu-x86_64 >/dev/null; then
  echo "emulated_processors: qemu-x86_64 (Debian's qemu-user) is not installed" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$prog" "$scenes" "$frames" >"$tmp/native" 2>"$tmp/native.err" || { cat "$tmp/native.err" >&2; exit 1; }
status=0
for cpu in Haswell Westmere; do
  # The emulator warns of processor features it leaves out: shown only when the run fails.
  if ! qemu-x86_64 -cpu "$cpu" "$prog" "$scenes" "$frames" >"$tmp/$cpu" 2>"$tmp/$cpu.err"; then
    cat "$tmp/$cpu.err" >&2
    echo "emulated_processors: the run on $cpu failed" >&2
    status=1
  fi
  if ! diff -u "$tmp/native" "$tmp/$cpu" >&2; then
    echo "emulated_processors: $cpu gives other bits than this processor" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "emulated_processors: $scenes scenes of $frames frames agree on this processor, Haswell and Westmere"
exit $status
