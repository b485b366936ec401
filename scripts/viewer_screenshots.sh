#!/usr/bin/env bash
# Screenshots of the viewer and the media player showing files recovered from a small card image:
# a camera RAW (a Fujifilm RAF with its preview) and a 3GP video from ../shared/corpus are placed on an image, carved by `kovra scan
# lost`, and the recovered files are shown under Xvfb. Writes docs/screenshots/picora-raw.png and
# docs/screenshots/player-video.png. With ../shared/corpus-modern present it also takes the result page of
# the sample card with its preview pane and as a grid of thumbnails, picora showing HEIC, AVIF, WebP, JPEG XL
# and CR3, and the player playing an MKV and an M2TS. Needs a build (scripts/build.sh), Xvfb, openbox,
# xdotool, xwd and ImageMagick.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="$here/build/bin"
corpus="${KOVRA_CORPUS:-$here/../shared/corpus}"
modern="${KOVRA_MODERN_CORPUS:-$here/../shared/corpus-modern}"
out="$here/docs/screenshots"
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
  xwd -root -silent |
    convert xwd:- -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage "$2"
}

# The main program's side of the hand-over: the path record over the viewer's local socket.
handover() {
  python3 - "$1" "$XDG_RUNTIME_DIR/KovraView" <<'PY'
import os, socket, struct, sys
path, server = os.path.abspath(sys.argv[1]), sys.argv[2]
units = path.encode('utf-16-le')
record = units + bytes(520 - len(units)) + struct.pack('<QHHB', os.path.getsize(path), 1, 1, min(len(path), 255))
s = socket.socket(socket.AF_UNIX)
s.connect(server)
s.sendall(record)
s.recv(1)
PY
}
# Ends the program started last (its window would cover the next one).
end_last() { kill "${pids[-1]}" 2>/dev/null || true; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'; }
# Clicks at a point of the window named $1, in its own coordinates.
click() {
  xdotool mousemove --window "$(xdotool search --sync --name "$1" | head -1)" "$2" "$3" click 1
  sleep 0.4
}

mkdir -p "$out"
"$bin/picora" >/dev/null 2>&1 & pids+=($!)
sleep 1.5
handover "$raw"
sleep 0.5
shot KovraView "$out/picora-raw.png"

"$bin/kovraplayer" "$video" >/dev/null 2>&1 & pids+=($!)
sleep 4
shot "Kovra Player" "$out/player-video.png"
echo "written: docs/screenshots/picora-raw.png docs/screenshots/player-video.png"
[ -d "$modern" ] || exit 0
end_last  # the player

echo "The result page of the sample card:"
[ -f "$here/samples/sample-card.img" ] || python3 "$here/scripts/make_sample_image.py" "$here/samples"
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
end_last

echo "picora with today's formats:"
# The CR3 sample's pictures are placeholders: its preview box gets a real camera JPEG, box sizes mended.
convert "$corpus/jpg/exiforg-canon-ixus.jpg" -resize 1620x1080 "$work/preview.jpg"
python3 - "$modern/cr3/canonraw-exiftool.cr3" "$work/preview.jpg" "$work/IMG_0001.CR3" <<'PY'
import struct, sys
cr3, jpeg = bytearray(open(sys.argv[1], 'rb').read()), open(sys.argv[2], 'rb').read()
box = cr3.index(b'PRVW') - 4
dummy = b'<Dummy preview image data>'
data = cr3.index(dummy, box)
uuid = cr3.rindex(b'uuid', 0, box) - 4
struct.pack_into('>I', cr3, uuid, struct.unpack_from('>I', cr3, uuid)[0] + len(jpeg) - len(dummy))
struct.pack_into('>I', cr3, box, 24 + len(jpeg))
struct.pack_into('>I', cr3, box + 20, len(jpeg))
cr3[data:data + len(dummy)] = jpeg
open(sys.argv[3], 'wb').write(cr3)
PY
for pair in heic:"$modern/heic/heic-major-fixture.heic" avif:"$modern/avif/example.avif" \
            webp:"$modern/webp/lossy-alpha-vp8x.webp" jxl:"$modern/jxl/conformance-bicycles.jxl" cr3:"$work/IMG_0001.CR3"; do
  handover "${pair#*:}"
  sleep 0.5
  shot KovraView "$out/picora-${pair%%:*}.png"
done

echo "the player with today's containers:"
for pair in mkv:"$modern/mkv/fixture.mkv" m2ts:"$modern/m2ts/generated-h264-ac3-bdav.m2ts"; do
  "$bin/kovraplayer" "${pair#*:}" >/dev/null 2>&1 & pids+=($!)
  sleep 2  # the first picture takes a moment under a virtual display
  shot "Kovra Player - $(basename "${pair#*:}")" "$out/player-${pair%%:*}.png"
  end_last
done
echo "written: the result page, picora and player screenshots of today's formats"
