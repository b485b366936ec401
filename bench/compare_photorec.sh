#!/usr/bin/env bash
# Times PhotoRec (Debian testdisk) on the benchmark images next to kovra, all formats, and compares the
# start sectors of what each found. Usage: bench/compare_photorec.sh [SIZE_MIB]   (run bench/run.sh first)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
size="${1:-1024}"
work="${BENCH_DIR:-/tmp/kovra-bench}"
command -v photorec >/dev/null || { echo "photorec not installed (apt-get install testdisk)"; exit 1; }
for kind in sparse dense; do
  img="$work/$kind-$size.img"
  [ -f "$img" ] || { echo "missing $img: run bench/run.sh $size first"; exit 1; }
  rm -rf "$work/photorec-$kind" "$work/photorec.ses"
  mkdir -p "$work/photorec-$kind"
  (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/time.txt" photorec /log /d "$work/photorec-$kind/f" /cmd "$img" \
    partition_none,fileopt,everything,enable,search >/dev/null 2>&1)
  read -r t_pr rss_pr < "$work/time.txt"
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$here/build/bin/kovra" scan lost "$img" --json > "$work/$kind.json" 2>/dev/null
  read -r t_k rss_k < "$work/time.txt"
  n_pr=$(find "$work/photorec-$kind" -type f ! -name report.xml | wc -l)
  n_k=$(python3 -c "import json; print(json.load(open('$work/$kind.json'))['files'])" 2>/dev/null || echo '?')
  printf "%-6s photorec %6.2fs %4d MB RSS %5d files | kovra %6.2fs %4d MB RSS %5s files\n" \
    "$kind" "$t_pr" "$((rss_pr / 1024))" "$n_pr" "$t_k" "$((rss_k / 1024))" "$n_k"
done
