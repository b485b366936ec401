#!/usr/bin/env bash
# Takes a screenshot of every page of kovrarecovery under a virtual display (Xvfb) and writes them to
# docs/screenshots/. Needs xvfb, xdotool and ImageMagick (apt-get install xvfb xdotool imagemagick) and a
# build (scripts/build.sh). The screen is exactly the program's starting 900 x 550 window, without a window manager.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$here/docs/screenshots"
bin="$here/build/bin/kovrarecovery"
for tool in xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshots.sh: $tool is missing (apt-get install xvfb xdotool imagemagick)" >&2; exit 1; }
done
[ -x "$bin" ] || { echo "screenshots.sh: build first (bash scripts/build.sh)" >&2; exit 1; }
[ -f "$here/samples/sample-card.img" ] || python3 "$here/scripts/make_sample_image.py" "$here/samples"
if [ "${1:-}" != "--inside" ]; then
  mkdir -p "$out"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  # A large, empty (sparse) card keeps the scan page on screen long enough to be seen.
  truncate -s 48G "$work/big-card.img"
  gzip -dc "$here/tests/fixtures/exfat/exfat-volume.img.gz" > "$work/exfat-volume.img"
  xvfb-run -a -s "-screen 0 900x550x24" bash "$0" --inside "$work"
  exit 0
fi
work="$2"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

shot() { sleep "${2:-1}"; import -window root "$out/$1.png"; echo "  $1.png"; }
# Clicks at a point of the main frame's client area (the window sits at 0,0).
click() { xdotool mousemove "$1" "$2" click 1; xdotool mousemove 5 545; }
# Page host buttons, in frame coordinates: entry 1 and 2 of the home page, Next/Cancel and Back elsewhere.
LOST=(805 489); DELETED=(625 489); NEXT=(835 490); BACK=(720 490); HOME=(35 45); MARKALL=(240 75)
# A message box's default answer.
enter() { xdotool key Return; }

run() {  # run IMAGE: starts the program on IMAGE and waits for its window
  "$bin" "$1" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 50); do xdotool search --name "Kovra Photo Recovery" >/dev/null 2>&1 && break; sleep 0.2; done
  sleep 1
}
stop() { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }

echo "Lost Recovery of the sample card:"
run "$here/samples/sample-card.img"
shot 1-home
click "${LOST[@]}"; shot 2-drives-lost
click "${NEXT[@]}"; shot 3-formats
click "${MARKALL[@]}"; shot 4-formats-mark-all
click "${NEXT[@]}"; sleep 3
# Results: open FileType in the tree, choose its first group, mark two photos in the list.
click 231 147; sleep 0.4; click 300 165; sleep 0.4; click 412 177; sleep 0.3; click 412 195
shot 5-results-lost
# Filters: files of at least 100 KB (the size box's next entry; the value box holds 100 KB).
click 335 104; sleep 0.4; xdotool key Down Return; sleep 0.4
shot 11-results-filters
stop

echo "A long scan and its Cancel question:"
run "$work/big-card.img"
click "${LOST[@]}"; sleep 0.5
click "${NEXT[@]}"; sleep 0.5
click "${MARKALL[@]}"; sleep 0.3
click "${NEXT[@]}"; shot 6-scan 3
click "${NEXT[@]}"; shot 7-scan-cancel-question
xdotool key n; sleep 1
click "${NEXT[@]}"; sleep 1
xdotool key y; shot 8-results-cancelled 2
stop

echo "Deleted Recovery of an exFAT volume:"
run "$work/exfat-volume.img"
click "${DELETED[@]}"; shot 9-drives-deleted
click "${NEXT[@]}"; shot 10-results-deleted 3
stop
