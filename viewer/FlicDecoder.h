#pragma once
// The first frame of an FLI or FLC animation (Autodesk Animator), decoded from the file's bytes.
//
// Layout read here (little-endian): a 128-byte header (u32 file size, u16 type 0xAF11 FLI or 0xAF12 FLC,
// u16 frame count, u16 width, u16 height, u16 depth 8, ...; FLC: u32 offset of the first frame at 80),
// then chunks of u32 size and u16 type. A frame (0xF1FA) holds u16 sub-chunk count and sub-chunks: colour
// maps (4: 0-255 values, 11: 0-63 values), a run-length frame (15), a raw frame (16), a black frame (13) and
// the line-delta frames (12 FLI, 7 FLC) drawn on black. Every count and size is checked against the bytes
// that hold it: a frame cut off by the end of the file is drawn as far as it goes, a file without a
// readable header or frame gives a null image, and nothing is read outside `bytes`.
#include <QByteArray>
#include <QImage>

namespace kovra::viewer {

// The picture of the first frame, or a null image. `maxSide` bounds width and height.
QImage DecodeFlicFirstFrame(const QByteArray& bytes, int maxSide);

}  // namespace kovra::viewer
