#!/usr/bin/env bash
# Screenshots of pictures on show: the result page of the sample card with its preview pane and as a grid
# of thumbnails, picora showing phone and camera formats (HEIC, AVIF, WebP, JPEG XL, CR3) and the player
# playing an MKV and an M2TS, from ../shared/corpus-modern. Writes them to docs/screenshots/. Needs a build
# (scripts/build.sh), Xvfb, openbox, xdotool, xwd and ImageMagick.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/bin"
out="$here/docs/screenshots"
modern="${KOVRA_MODERN_CORPUS:-$here/../shared/corpus-modern}"
[ -d "$modern" ] || { echo "picture_screenshots.sh: $modern not found" >&2; exit 1; }
[ -f "$here/samples/sample-card.img" ] || python3 "$here/scripts/make_sample_image.py" "$here/samples"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out"
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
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
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage "$2"
  echo "  $(basename "$2")"
}
# Clicks at a point of the window named $1, in its own coordinates.
click() {
  local id
  id="$(xdotool search --sync --name "$1" | head -1)"
  xdotool mousemove --window "$id" "$2" "$3" click 1
  sleep 0.4
}

echo "The result page of the sample card:"
"$bin/kovrarecovery" "$here/samples/sample-card.img" >/dev/null 2>&1 & pids+=($!)
app="Kovra Photo Recovery"
xdotool search --sync --name "$app" >/dev/null
sleep 1.5
click "$app" 805 489; click "$app" 835 490   # Lost Recovery, the drive list's Next (the image is chosen)
click "$app" 240 75; click "$app" 835 490    # Mark All formats, Next: the scan
sleep 4
click "$app" 231 118; click "$app" 300 136   # FileType, its first group
click "$app" 470 144; sleep 3                # the first photo: the pane shows it
shot "$app" "$out/results-preview-pane.png"
click "$app" 435 75; click "$app" 535 75     # Thumbnails, Hide Preview: the grid takes the room
sleep 4
shot "$app" "$out/results-thumbnails.png"
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'

echo "picora:"
# The CR3 sample's pictures are placeholders: its preview box gets a real camera JPEG, box sizes mended.
corpus="${KOVRA_CORPUS:-$here/../shared/corpus}"
convert "$corpus/jpg/exiforg-canon-ixus.jpg" -resize 1620x1080 "$work/preview.jpg" 2>/dev/null ||
  convert -size 1620x1080 gradient:navy-orange "$work/preview.jpg"
python3 - "$modern/cr3/canonraw-exiftool.cr3" "$work/preview.jpg" "$work/IMG_0001.CR3" <<'PY'
import struct, sys
cr3, jpeg = bytearray(open(sys.argv[1], 'rb').read()), open(sys.argv[2], 'rb').read()
box = cr3.index(b'PRVW') - 4
dummy = b'<Dummy preview image data>'
data = cr3.index(dummy, box)
uuid = cr3.rindex(b'uuid', 0, box) - 4
grow = len(jpeg) - len(dummy)
struct.pack_into('>I', cr3, uuid, struct.unpack_from('>I', cr3, uuid)[0] + grow)
struct.pack_into('>I', cr3, box, 24 + len(jpeg))
struct.pack_into('>I', cr3, box + 20, len(jpeg))
cr3[data:data + len(dummy)] = jpeg
open(sys.argv[3], 'wb').write(cr3)
PY
"$bin/picora" >/dev/null 2>&1 & pids+=($!)
sleep 1.5
for pair in heic:"$modern/heic/heic-major-fixture.heic" avif:"$modern/avif/example.avif" \
            webp:"$modern/webp/lossy-alpha-vp8x.webp" jxl:"$modern/jxl/conformance-bicycles.jxl" cr3:"$work/IMG_0001.CR3"; do
  kind="${pair%%:*}"; file="${pair#*:}"
  # The main program's side of the hand-over: the path record over the viewer's local socket.
  python3 - "$file" "$XDG_RUNTIME_DIR/KovraView" <<'PY'
import os, socket, struct, sys
path, server = os.path.abspath(sys.argv[1]), sys.argv[2]
units = path.encode('utf-16-le')
record = units + bytes(520 - len(units)) + struct.pack('<QHHB', os.path.getsize(path), 1, 1, min(len(path), 255))
s = socket.socket(socket.AF_UNIX)
s.connect(server)
s.sendall(record)
s.recv(1)
PY
  sleep 0.5
  shot KovraView "$out/picora-$kind.png"
done

echo "the player:"
for pair in mkv:"$modern/mkv/fixture.mkv" m2ts:"$modern/m2ts/generated-h264-ac3-bdav.m2ts"; do
  kind="${pair%%:*}"; file="${pair#*:}"
  "$bin/kovraplayer" "$file" >/dev/null 2>&1 & pids+=($!)
  sleep 2  # the first picture takes a moment under a virtual display
  shot "Kovra Player" "$out/player-$kind.png"
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'
done
