#!/usr/bin/env bash
# The results page after a real scan of the sample card image, photographed under Xvfb:
# docs/screenshots/results-page.png. The card is carved by `kovra`, saved as a scan-info file, and opened
# with `kovrarecovery FILE.kvi`; clicks then open the "jpeg" group and mark two photos.
# Needs a built build/bin/kovra and build/bin/kovrarecovery, xvfb-run, xdotool and ImageMagick's import.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$here/docs/screenshots"
mkdir -p "$out"
[ -f "$here/samples/sample-card.img" ] || python3 "$here/scripts/make_sample_image.py" "$here/samples" >/dev/null
"$here/build/bin/kovra" scan lost "$here/samples/sample-card.img" --save "$work/card.kvi" >/dev/null

export HOME="$work" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1000x640x24" bash -c '
  set -euo pipefail
  "$0/build/bin/kovrarecovery" "$1/card.kvi" &
  app=$!
  for _ in $(seq 50); do
    win=$(xdotool search --name "^Kovra Photo Recovery$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.2
  done
  sleep 2
  xdotool windowmove "$win" 0 0
  sleep 0.5
  click() { xdotool mousemove --sync "$1" "$2" click 1; sleep 0.4; }
  # Without a window manager the window sits at (0, 0) without a frame. In the tree: open FileType, choose
  # its first group; in the list: mark the first two photos.
  click 231 118
  click 300 136
  click 465 144
  click 465 162
  xdotool mousemove 700 300
  sleep 1
  import -window "$win" "$2/results-page.png"
  kill $app
' "$here" "$work" "$out"
echo "wrote $out/results-page.png"
