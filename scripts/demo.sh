#!/usr/bin/env bash
# The main job on the bundled sample: installs what is missing, builds, generates the sample card image
# (JPEG photos between random data and zero areas) and carves it, writing the photos to ./recovered/ (or,
# when that exists, to the first free ./recovered-2/, ./recovered-3/...). Nothing that exists is removed.
# Where a display is present, it then opens the desktop program on the same image.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
python3 "$here/scripts/make_sample_image.py" "$here/samples"
out=./recovered
n=2
while [ -e "$out" ] || [ -L "$out" ]; do
  out="./recovered-$n"
  n=$((n + 1))
done
echo "Recovering the sample card's photos into $out/"
"$here/build/bin/kovra" scan lost "$here/samples/sample-card.img" --recover "$out"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$here/build/bin/kovrarecovery" ]; then
  echo "Opening kovrarecovery on samples/sample-card.img"
  nohup "$here/build/bin/kovrarecovery" "$here/samples/sample-card.img" >/dev/null 2>&1 &
fi
