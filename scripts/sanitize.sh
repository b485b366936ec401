#!/usr/bin/env bash
# The checked build: the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (clang,
# into ./build-fuzz, together with the fuzz harnesses) and run; then a short fuzz smoke: every harness
# replays its regression inputs in fuzz/regressions/ and fuzzes for KOVRA_FUZZ_SMOKE_SECONDS (default 15)
# from them and the seeds fuzz/make_seeds.py draws. Needs clang and libfuzzer-14-dev (scripts/install-deps.sh installs them).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build-fuzz"
seconds="${KOVRA_FUZZ_SMOKE_SECONDS:-15}"
jobs="${KOVRA_JOBS:-$(nproc)}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKOVRA_FUZZ=ON -DKOVRA_BUILD_BENCH=OFF -DKOVRA_BUILD_VIEWER=OFF >/dev/null
ninja -C "$build" -j "$jobs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

smoke="$(mktemp -d)"
trap 'rm -rf "$smoke"' EXIT
export KOVRA_FUZZ_TMP="$smoke"  # the harnesses' scratch folders
python3 "$here/fuzz/make_seeds.py" "$smoke/seeds" --kovra "$build/bin/kovra" 2>&1 | grep -v "^make_seeds: .*seeds," || true
for harness in carve fat ntfs exfat kvi partition lznt1 runlist condition sources; do
  echo "fuzz smoke: $harness"
  KOVRA_FUZZ_BUILD="$build" bash "$here/fuzz/run_fuzzer.sh" --replay "$harness" >"$smoke/$harness.replay" 2>&1 ||
    { cat "$smoke/$harness.replay"; echo "fuzz smoke: $harness fails on a regression input" >&2; exit 1; }
  seeds=()
  for d in "$here/fuzz/regressions/$harness" "$smoke/seeds/$harness"; do [ -d "$d" ] && seeds+=("$d"); done
  KOVRA_FUZZ_BUILD="$build" KOVRA_FUZZ_FINDINGS="$smoke/findings" bash "$here/fuzz/run_fuzzer.sh" "$harness" \
    "$seconds" "$smoke/corpus-$harness" "${seeds[@]}" >"$smoke/$harness.log" 2>&1 ||
    { tail -n 60 "$smoke/$harness.log"; echo "fuzz smoke: $harness found a fault" >&2; exit 1; }
  grep -E "^#[0-9]+[[:space:]]+DONE" "$smoke/$harness.log" | tail -n 1 || true
done
