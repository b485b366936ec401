#!/usr/bin/env bash
# Carving throughput against the time `cat` needs to read the same (cached) image, and peak memory.
# Usage: bench/run.sh [SIZE_MIB] [FORMATS]     (defaults: 1024, all). Needs a built ./build/bin/kovra.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
size="${1:-1024}"
formats="${2:-all}"
work="${BENCH_DIR:-/tmp/kovra-bench}"
mkdir -p "$work"
kovra="$here/build/bin/kovra"
for kind in sparse dense; do
  img="$work/$kind-$size.img"
  [ -f "$img" ] || python3 "$here/bench/make_bench_image.py" "$kind" "$img" "$size"
  cat "$img" > /dev/null  # warm the page cache
  /usr/bin/time -f %e -o "$work/time.txt" cat "$img" > /dev/null
  t_cat=$(tail -1 "$work/time.txt")
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$kovra" scan lost "$img" --formats "$formats" --list > "$work/$kind.out" 2>/dev/null
  stats=$(tail -1 "$work/time.txt")
  t_scan=${stats% *}
  rss_kb=${stats#* }
  finds=$(grep -c . "$work/$kind.out" || true)
  awk -v k="$kind" -v s="$size" -v tc="$t_cat" -v ts="$t_scan" -v rss="$rss_kb" -v n="$finds" 'BEGIN {
    printf "%-6s %5d MiB  cat %6.2fs  kovra %6.2fs  %7.1f MB/s  ratio %.2fx  peak RSS %.1f MB  output lines %d\n",
      k, s, tc, ts, s * 1.048576 / (ts > 0 ? ts : 0.001), ts / (tc > 0 ? tc : 0.001), rss / 1024, n }'
done
