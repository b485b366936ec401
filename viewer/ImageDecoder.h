#pragma once
// The decoding layer of the viewer: turns the path of an image file into a picture.
//
// Decoders chosen by the file's extension (compared in upper case) and tried in turn:
//   - camera RAW (CR3 included): LibRaw, the embedded preview when there is a usable one, else a half-size
//     decode;
//   - common formats (BMP, PNG, GIF, JPEG, TIFF, ICO, MNG, WebP...): Qt's image readers (WebP through Qt's
//     image format plugins), format taken from the content;
//   - HEIF, HEIC and AVIF: libheif, the primary image; JPEG XL: libjxl, the first frame;
//   - the rest (PSD, DPX, DCM, DDS, PIX, PICT, WMF...): ImageMagick through Magick++, always with the one
//     coder that the extension names, so that a file can never pick another coder (PostScript, PDF, SVG,
//     text...) by its content. EPS is refused: its decoder runs Ghostscript, which we do not run on
//     untrusted data.
// A camera RAW that LibRaw cannot read, and the camera formats that wrap a JPEG stream, fall back to the
// largest JPEG stream embedded in the file. FLI/FLC animations and animated cursors are read by our own
// code (first frame).
//
// Every decoder works under DecodeLimits, set before the first byte is read: image width and height,
// pixel count, memory and time. A file beyond them, a damaged file or an unknown one fails with a reason;
// nothing here throws or aborts on bad data. Only the viewer process links this: a decoder fault can end
// the viewer, never the main program.
//
// Thread-safe after InitDecoders(); DecodeImageFile may run on a worker thread.
#include <QImage>
#include <QString>
#include <cstdint>

namespace kovra::viewer {

struct DecodeLimits {
  int m_nMaxSide = 32768;                          // pixels, width and height each
  int64_t m_nMaxPixels = 200'000'000;              // width x height
  int64_t m_nMaxMemoryBytes = 1024LL * 1024 * 1024;  // working memory a decoder may take
  int m_nMaxSeconds = 30;                          // wall time a decoder may take
};

// Which decoder family an extension (with or without the dot, any case) belongs to.
enum class DecoderKind { None, CameraRaw, Common, Magick, EmbeddedJpeg, Own, Refused, Heif, JpegXl };
DecoderKind DecoderKindOfExtension(QString extension);

struct DecodeResult {
  QImage m_image;      // null on failure
  QString m_strError;  // why it failed (for the log; the window shows one fixed line)
  QString m_strDecoder;  // which decoder delivered the picture: "libraw-preview", "libraw", "qt", "magick", "embedded-jpeg", "flic", "eps-preview", "libheif", "libjxl"
  bool Ok() const { return !m_image.isNull(); }
};

// Once per process, before any decode: sets up ImageMagick with its security policy and resource limits.
void InitDecoders(const DecodeLimits& limits = {});

// Decodes the first picture of the file at `path`. The picture is in a 32-bit RGB format. With `fitSide`
// above 0 only a picture within fitSide x fitSide is wanted (thumbnails, a preview pane): a camera file's
// smaller embedded preview will do, JPEG is decoded at a reduced scale, and the picture is scaled to fit.
DecodeResult DecodeImageFile(const QString& path, const DecodeLimits& limits = {}, int fitSide = 0);

}  // namespace kovra::viewer
