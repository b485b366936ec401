#!/usr/bin/env bash
# How many carved files come back under their original names and folders after a quick format: makes a
# camera card per file system (tests/fixtures/make-quick-formatted-card.sh), carves it with kovra, writes
# the finds with --layout original and compares every file written under an old path with the file that
# path held before the format.
#   quick-format-names.sh [KOVRA] [WORKDIR] [PHOTOS] [MOVIES] [KINDS...]
# Defaults: build/bin/kovra, a temporary folder, 300 photos, 12 movies, kinds fat32 exfat (exfat and ntfs
# need root and FUSE). Prints one line per kind: files before the format, written under their old path with
# the right bytes, with a wrong name (an old path on other bytes), and left with their carved names.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
kovra="$(realpath "${1:-$here/../build/bin/kovra}")"
work="${2:-$(mktemp -d)}"
photos="${3:-300}"
movies="${4:-12}"
shift $(( $# > 4 ? 4 : $# ))
kinds=("${@:-fat32}")
[ $# -gt 0 ] || kinds=(fat32 exfat)
mkdir -p "$work"
printf '%-6s %8s %8s %8s %8s %8s\n' kind before named share wrong carved
for kind in "${kinds[@]}"; do
  dir="$work/$kind"
  size=512
  bash "$here/../tests/fixtures/make-quick-formatted-card.sh" "$kind" "$dir" "$photos" "$movies" "$size" >/dev/null
  rm -rf "$dir/out" "$dir/scan.kvi"
  "$kovra" -q scan lost "$dir/card.img" --save "$dir/scan.kvi" >/dev/null 2>&1
  "$kovra" -q recover "$dir/scan.kvi" --out "$dir/out" --layout original >/dev/null 2>&1 || true
  python3 - "$dir" "$kind" <<'PY'
import hashlib, os, sys
d, kind = sys.argv[1], sys.argv[2]
expected = {}
for line in open(os.path.join(d, "expected.tsv")):
    path, size, sha = line.rstrip("\n").split("\t")
    expected[path] = sha
named = wrong = carved = 0
out = os.path.join(d, "out")
for root, _, files in os.walk(out):
    for f in files:
        rel = os.path.relpath(os.path.join(root, f), out)
        if rel.startswith("FileType/"):
            carved += 1
            continue
        sha = hashlib.sha256(open(os.path.join(root, f), "rb").read()).hexdigest()
        if expected.get(rel) == sha:
            named += 1
        else:
            wrong += 1
            print("  wrong:", rel, file=sys.stderr)
share = 100.0 * named / len(expected) if expected else 0
print(f"{kind:6} {len(expected):8} {named:8} {share:7.1f}% {wrong:8} {carved:8}")
PY
done
