#!/usr/bin/env bash
# Runs one libFuzzer harness of build-fuzz/bin with its dictionary and limits.
#   fuzz/run_fuzzer.sh HARNESS SECONDS CORPUS_DIR [SEED_DIR...] [-- LIBFUZZER_ARGS...]
#   fuzz/run_fuzzer.sh --replay HARNESS        replays fuzz/regressions/HARNESS/* (fails on any finding)
# HARNESS: carve fat ntfs exfat kvi partition lznt1 runlist condition sources. Findings are written to
# fuzz-findings/HARNESS/ (KOVRA_FUZZ_FINDINGS names another folder); KOVRA_FUZZ_BUILD another build folder
# (default build-fuzz).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KOVRA_FUZZ_BUILD:-$here/build-fuzz}"

max_len() {
  case "$1" in
    carve) echo 65536 ;; ntfs) echo 1048576 ;; fat|exfat|kvi) echo 262144 ;; partition) echo 65536 ;;
    lznt1) echo 16384 ;; runlist) echo 512 ;; condition) echo 262144 ;; sources) echo 16384 ;;
    *) echo "unknown harness $1" >&2; exit 2 ;;
  esac
}
# A finding is a crash, a broken property, a leak, more than 2 GB, or one input running longer than this.
common=(-rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 -print_final_stats=1)

if [ "${1:-}" = "--replay" ]; then
  harness="$2"
  dir="$here/fuzz/regressions/$harness"
  [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ] || { echo "$harness: no regression inputs"; exit 0; }
  exec "$build/bin/fuzz_$harness" "${common[@]}" -runs=1 "$dir"/*
fi

harness="$1"; seconds="$2"; corpus="$3"; shift 3
seeds=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do seeds+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
findings="${KOVRA_FUZZ_FINDINGS:-$here/fuzz-findings}/$harness"
mkdir -p "$corpus" "$findings"
exec "$build/bin/fuzz_$harness" "${common[@]}" -max_len="$(max_len "$harness")" -max_total_time="$seconds" \
  -dict="$here/fuzz/dict/$harness.dict" -artifact_prefix="$findings/" "$@" \
  "$corpus" "${seeds[@]}"
