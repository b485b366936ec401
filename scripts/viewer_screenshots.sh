#!/usr/bin/env bash
# Screenshots of the viewer and the media player showing files recovered from a small card image:
# a camera RAW (a Fujifilm RAF with its preview) and a 3GP video from ../shared/corpus are placed on an image, carved by `kovra scan
# lost`, and the recovered files are shown under Xvfb. Writes docs/screenshots/picora-raw.png and
# docs/screenshots/player-video.png. Needs a build (scripts/build.sh), Xvfb, openbox, xwd and convert.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/bin"
corpus="${KOVRA_CORPUS:-$here/../shared/corpus}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

python3 - "$corpus" "$work/card.img" <<'EOF'
import sys
corpus, out = sys.argv[1], sys.argv[2]
parts = [bytes(1 << 20), open(corpus + '/raf/trimmed-fujifilm-s5pro.raf', 'rb').read(), bytes(1 << 17),
         open(corpus + '/3gp/amr-h263-3gp5.3gp', 'rb').read(), bytes(1 << 20)]
card = bytearray()
for part in parts:
    card += part
    card += bytes(-len(card) % 512)
open(out, 'wb').write(card)
EOF
"$bin/kovra" scan lost "$work/card.img" --recover "$work/recovered" >/dev/null
raw="$(find "$work/recovered" -type f ! -iname '*.mov' ! -iname '*.mp4' ! -iname '*.3gp' | head -1)"
video="$(find "$work/recovered" -type f \( -iname '*.mov' -o -iname '*.mp4' -o -iname '*.3gp' \) | head -1)"
[ -n "$raw" ] && [ -n "$video" ] || { echo "carving found no RAW and video" >&2; exit 1; }

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 & pids+=($!)
export DISPLAY="$display"
sleep 1
openbox >/dev/null 2>&1 & pids+=($!)
sleep 1

shot() {  # shot WINDOW-NAME OUTPUT: the window with its title bar, cut from the screen
  local id x y w h left right top bottom
  id="$(xdotool search --sync --name "$1" | head -1)"
  x="$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left X: *//p')"
  y="$(xwininfo -id "$id" | sed -n 's/.*Absolute upper-left Y: *//p')"
  w="$(xwininfo -id "$id" | sed -n 's/.*Width: *//p')"
  h="$(xwininfo -id "$id" | sed -n 's/.*Height: *//p')"
  read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  xwd -root -silent |
    convert xwd:- -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage "$2"
}

mkdir -p "$here/docs/screenshots"
"$bin/picora" >/dev/null 2>&1 & pids+=($!)
sleep 1.5
# The main program's side of the hand-over: the path record over the viewer's local socket.
python3 - "$raw" "$XDG_RUNTIME_DIR/KovraView" <<'EOF'
import os, socket, struct, sys
path, server = os.path.abspath(sys.argv[1]), sys.argv[2]
units = path.encode('utf-16-le')
record = units + bytes(520 - len(units)) + struct.pack('<QHHB', os.path.getsize(path), 1, 1, min(len(path), 255))
s = socket.socket(socket.AF_UNIX)
s.connect(server)
s.sendall(record)
print('viewer answered', s.recv(1))
EOF
sleep 0.5
shot KovraView "$here/docs/screenshots/picora-raw.png"

"$bin/kovraplayer" "$video" >/dev/null 2>&1 & pids+=($!)
sleep 4
shot "Kovra Player" "$here/docs/screenshots/player-video.png"
echo "written: docs/screenshots/picora-raw.png docs/screenshots/player-video.png"
