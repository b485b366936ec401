#!/usr/bin/env bash
# Memory and time of Deleted Recovery at scale: NTFS volumes of many files (made once by
# bench/make_ntfs_volume.sh with mkntfs and ntfs-3g, kept in $BENCH_DIR), each scanned by kovra.
# Per volume: the listing of every entry (time and peak resident memory), the scan saved to a .kvi
# (peak), the saved scan loaded back (bench_kvi_load: time and memory the tree holds) and shown again
# (`kovra show`, peak). Then the peak per listed entry from the two largest volumes (the slope) and the
# constant left (the intercept). With The Sleuth Kit installed, `fls -r` on the same volume for comparison.
# Goals: under 200 bytes per entry plus under 100 MB; a 1,000,000-entry .kvi loaded in under 1 s.
# Usage: bench/deleted_scale.sh [FILES...]     (default: 250000 1000000; making the volumes takes
# about 7 minutes per million files, once). Needs a built ./build/bin/kovra and ./build/bin/bench_kvi_load.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="${BENCH_DIR:-/tmp/kovra-bench}"
kovra="$here/build/bin/kovra"
load="$here/build/bin/bench_kvi_load"
mkdir -p "$work"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(250000 1000000)

measure() {  # measure OUT_FILE CMD...: runs CMD, prints "seconds peak_kib"
  local out="$1"
  shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$out" 2>/dev/null
  tail -1 "$work/time.txt"
}

results=()
for files in "${sizes[@]}"; do
  img="$work/ntfs-$files.img"
  [ -f "$img" ] || bash "$here/bench/make_ntfs_volume.sh" "$img" "$files"
  kvi="$work/ntfs-$files.kvi"
  cat "$img" > /dev/null  # warm the page cache
  read -r t_list m_list < <(measure "$work/list.txt" "$kovra" -q scan deleted "$img" --list)
  read -r t_save m_save < <(measure /dev/null "$kovra" -q scan deleted "$img" --save "$kvi" --force)
  read -r t_show m_show < <(measure /dev/null "$kovra" -q show "$kvi" --list)
  loaded=$("$load" "$kvi" 3 | tail -1)
  entries=${loaded%% *}  # nodes of the result tree, folders included
  echo "$files files: $entries entries, listed in ${t_list} s (peak $((m_list / 1024)) MiB); scan with --save peak" \
    "$((m_save / 1024)) MiB; show --list ${t_show} s, peak $((m_show / 1024)) MiB"
  echo "  load: $loaded"
  if command -v fls > /dev/null; then
    read -r t_fls m_fls < <(measure /dev/null fls -r "$img")
    echo "  fls -r: ${t_fls} s, peak $((m_fls / 1024)) MiB"
  fi
  results+=("$entries $m_list $m_save $m_show")
done

if [ ${#results[@]} -ge 2 ]; then
  # Slope and intercept of the peaks between the two largest volumes.
  printf '%s\n' "${results[@]}" | sort -n | tail -2 | awk '
    NR == 1 { n1 = $1; l1 = $2; s1 = $3; h1 = $4 }
    NR == 2 {
      n2 = $1; d = n2 - n1
      split("list save show", what, " ")
      v1[1] = l1; v1[2] = s1; v1[3] = h1; v2[1] = $2; v2[2] = $3; v2[3] = $4
      for (i = 1; i <= 3; ++i) {
        slope = (v2[i] - v1[i]) * 1024 / d
        printf "%-5s %6.1f bytes per entry + %5.1f MiB\n", what[i], slope, (v2[i] * 1024 - slope * n2) / 1048576
      }
    }'
fi
