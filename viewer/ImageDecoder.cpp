/*
 * Turns an image file into one QImage or a text saying why that failed. DecodeImageFile sets the
 * libraries up once, keeps the wanted side in a thread-local for the Qt and LibRaw paths, and runs
 * DecodeFullFile, which takes the file's table entry and tries that decoder, then fallbacks. Size
 * limits are compared with the size a header states before pixels are decoded wherever the library
 * offers it. Decoded pixels go through Picture, which checks the size again and settles the pixel
 * format; the errors of failed attempts are joined into one message.
 */
#include "viewer/ImageDecoder.h"

#include "viewer/FlicDecoder.h"

#include <jxl/decode.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>

#include <Magick++.h>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kovra::viewer {
namespace {

// One row of the table that steers DecodeFullFile. The kind selects the first decoder; the coder
// name matters only once that choice has failed or when the kind is Magick. A row with a null
// coder never reaches ImageMagick.
struct ExtensionRule {
  const char* m_pszExtension;
  DecoderKind m_nKind;
  const char* m_pszMagickCoder;  // the one ImageMagick coder this extension may use; null: none
};

// Every extension the viewer is handed, and the ImageMagick coder each may use.
constexpr ExtensionRule kRules[] = {
    {"BMP", DecoderKind::Common, "BMP"},   {"PNG", DecoderKind::Common, "PNG"},
    {"GIF", DecoderKind::Common, "GIF"},   {"JPG", DecoderKind::Common, "JPEG"},
    {"JPEG", DecoderKind::Common, "JPEG"}, {"JIF", DecoderKind::Common, "JPEG"},
    {"TIFF", DecoderKind::Common, "TIFF"}, {"TIF", DecoderKind::Common, "TIFF"},
    {"ICO", DecoderKind::Common, "ICO"},   {"MNG", DecoderKind::Common, "MNG"},
    {"CRW", DecoderKind::CameraRaw, nullptr}, {"CR2", DecoderKind::CameraRaw, nullptr},
    {"SRF", DecoderKind::CameraRaw, nullptr}, {"SR2", DecoderKind::CameraRaw, nullptr},
    {"NEF", DecoderKind::CameraRaw, nullptr}, {"ARW", DecoderKind::CameraRaw, nullptr},
    {"MRW", DecoderKind::CameraRaw, nullptr}, {"RAF", DecoderKind::CameraRaw, nullptr},
    {"3FR", DecoderKind::CameraRaw, nullptr}, {"DCR", DecoderKind::CameraRaw, nullptr},
    {"KDC", DecoderKind::CameraRaw, nullptr}, {"K25", DecoderKind::CameraRaw, nullptr},
    {"RAW", DecoderKind::CameraRaw, nullptr}, {"PEF", DecoderKind::CameraRaw, nullptr},
    {"NRW", DecoderKind::CameraRaw, nullptr}, {"X3F", DecoderKind::CameraRaw, nullptr},
    {"ORF", DecoderKind::CameraRaw, nullptr}, {"DNG", DecoderKind::CameraRaw, nullptr},
    {"MEF", DecoderKind::CameraRaw, nullptr}, {"CR3", DecoderKind::CameraRaw, nullptr},
    {"WEBP", DecoderKind::Common, "WEBP"},
    {"HEIC", DecoderKind::Heif, nullptr},  {"HEIF", DecoderKind::Heif, nullptr},
    {"HIF", DecoderKind::Heif, nullptr},   {"AVIF", DecoderKind::Heif, nullptr},
    {"AVIFS", DecoderKind::Heif, nullptr}, {"JXL", DecoderKind::JpegXl, nullptr},
    {"PSD", DecoderKind::Magick, "PSD"},   {"DPX", DecoderKind::Magick, "DPX"},
    {"DCM", DecoderKind::Magick, "DCM"},   {"DDS", DecoderKind::Magick, "DDS"},
    {"PIX", DecoderKind::Magick, "PIX"},   {"ALS", DecoderKind::Magick, "PIX"},
    {"PIC", DecoderKind::Magick, "PICT"},  {"WMF", DecoderKind::Magick, "WMF"},
    {"J6I", DecoderKind::EmbeddedJpeg, nullptr}, {"CAM", DecoderKind::EmbeddedJpeg, nullptr},
    {"KPQ", DecoderKind::EmbeddedJpeg, nullptr},
    {"FLI", DecoderKind::Own, nullptr},    {"FLC", DecoderKind::Own, nullptr},
    {"ANI", DecoderKind::Own, nullptr},
    {"EPS", DecoderKind::Refused, nullptr},
};

// Accepts the extension with or without its dot and in either case: ".jpg" becomes "JPG" and finds
// the row whose coder is "JPEG". The pointer leads into the constant table, so it stays valid for
// the whole run; null means the extension is not listed.
const ExtensionRule* RuleOf(QString extension) {
  if (extension.startsWith('.')) extension.remove(0, 1);
  extension = extension.toUpper();
  for (const ExtensionRule& rule : kRules) {
    if (extension == QLatin1String(rule.m_pszExtension)) return &rule;
  }
  return nullptr;
}

DecodeResult Failure(QString why) {
  DecodeResult result;
  result.m_strError = std::move(why);
  return result;
}

// The sides are tested before the area, and && stops at the first failure, so the product is
// formed only for sides already within the limit. Two sides of 4294967295, which a damaged header
// can state, would overflow 64 bits if multiplied first. Zero and negative sides fail too, so
// false does not always mean too large.
bool WithinLimits(int64_t width, int64_t height, const DecodeLimits& limits) {
  return width > 0 && height > 0 && width <= limits.m_nMaxSide && height <= limits.m_nMaxSide &&
         width * height <= limits.m_nMaxPixels;
}

QString SizeText(int64_t width, int64_t height) { return QStringLiteral("%1 x %2").arg(width).arg(height); }

// The common exit for decoded pixels. Callers may hand in a null image on purpose, as the LibRaw
// and FLIC paths do, and get a failure back. The size is checked here even if a header was checked
// before, since the decoded picture can differ from what the header stated.
DecodeResult Picture(QImage image, const char* decoder, const DecodeLimits& limits) {
  if (image.isNull()) return Failure(QStringLiteral("no picture"));
  if (!WithinLimits(image.width(), image.height(), limits)) {
    return Failure(QStringLiteral("picture of %1 exceeds the limits").arg(SizeText(image.width(), image.height())));
  }
  DecodeResult result;
  // Whatever layout a decoder delivers, the result is 32 bits a pixel: premultiplied when the
  // format has an alpha channel, plain RGB32 otherwise. The conversion allocates, hence the null
  // check after it.
  result.m_image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
  result.m_strDecoder = QLatin1String(decoder);
  if (result.m_image.isNull()) return Failure(QStringLiteral("out of memory converting the picture"));
  return result;
}

// Every pixel of a grid of up to 64 x 64 over the picture has one colour.
bool IsFlat(const QImage& image) {
  // The step is at least 1, so pictures under 64 pixels a side are compared pixel by pixel and the
  // loops always advance. A width of 6400 gives a step of 100, thus 64 samples a row.
  const int stepX = std::max(1, image.width() / 64), stepY = std::max(1, image.height() / 64);
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += stepY)
    for (int x = 0; x < image.width(); x += stepX)
      if (image.pixel(x, y) != first) return false;
  return true;
}

// Reads the whole file, refusing one larger than the memory limit.
bool ReadBounded(const QString& path, const DecodeLimits& limits, QByteArray& bytes, QString& why) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    why = file.errorString();
    return false;
  }
  // The bound is half the memory limit: with a limit of 1 GiB, a file of more than 512 MiB is
  // refused. It is tested before readAll so that nothing is allocated for a refused file.
  if (file.size() > limits.m_nMaxMemoryBytes / 2) {
    why = QStringLiteral("file of %1 bytes is too large to decode").arg(file.size());
    return false;
  }
  bytes = file.readAll();
  return true;
}

// ---- Qt's image readers ----

// The side a picture is wanted at for the current decode (0: full size); set per call of DecodeImageFile.
thread_local int t_nFitSide = 0;

DecodeResult ReadWithQt(QImageReader& reader, const char* decoder, const DecodeLimits& limits) {
  // The content selects the reader, so a wrong extension or a format name passed by
  // DecodeBytesWithQt does not bind Qt. This is what lets DecodeFullFile use Qt for mislabelled
  // files.
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(true);  // photos stand the way their Exif orientation says
  const QSize size = reader.size();  // from the header, before any pixel is decoded
  // An invalid size means the format cannot tell its size before decoding. Reading then goes on,
  // and the limits are applied by Picture afterwards.
  if (size.isValid() && !WithinLimits(size.width(), size.height(), limits)) {
    return Failure(QStringLiteral("image of %1 exceeds the limits").arg(SizeText(size.width(), size.height())));
  }
  // A small picture is decoded small (JPEG scales while decoding); twice the side keeps it sharp.
  if (t_nFitSide > 0 && size.isValid() && std::max(size.width(), size.height()) > 2 * t_nFitSide &&
      reader.supportsOption(QImageIOHandler::ScaledSize)) {
    // With a wanted side of 100, a 4000 x 3000 photo is read as 200 x 150, and DecodeImageFile
    // later reduces it to 100 x 75. The size has to be set before read(). The square box makes it
    // irrelevant that the orientation is applied only after scaling.
    reader.setScaledSize(size.scaled(2 * t_nFitSide, 2 * t_nFitSide, Qt::KeepAspectRatio));
  }
  QImage image;
  if (!reader.read(&image)) return Failure(QStringLiteral("Qt: ") + reader.errorString());
  return Picture(std::move(image), decoder, limits);
}

DecodeResult DecodeWithQt(const QString& path, const DecodeLimits& limits) {
  QImageReader reader(path);
  return ReadWithQt(reader, "qt", limits);
}

DecodeResult DecodeBytesWithQt(const QByteArray& bytes, const char* decoder, const DecodeLimits& limits,
                               const char* format = nullptr) {
  // The buffer is declared before the reader that points to it, so it is destroyed after it. Both
  // are gone on return; the result holds its own pixels.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  return ReadWithQt(reader, decoder, limits);
}

// ---- JPEG streams embedded in camera files ----

// The orientation that a TIFF-structured camera file states in its first directory (tag 0x0112), as a
// rotation: 0, 90, 180 or 270 degrees clockwise. 0 when there is none or the file is no TIFF.
int TiffOrientationDegrees(const QByteArray& b) {
  // Only the byte order mark is tested, not the number after it, so camera files that put their
  // own number there are read too. That mark decides how u16 and u32 assemble their bytes.
  const bool little = b.startsWith("II");
  if (!little && !b.startsWith("MM")) return 0;
  const auto u16 = [&](qsizetype at) -> uint32_t {
    // A read outside the file yields 0 instead of failing. A broken offset therefore leads to an
    // entry count of 0 or to a tag that matches nothing, and the function ends with 0 degrees.
    if (at < 0 || at + 2 > b.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
  };
  const auto u32 = [&](qsizetype at) -> uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  const qsizetype ifd = qsizetype(u32(4));
  const uint32_t count = std::min<uint32_t>(u16(ifd), 512);
  for (uint32_t i = 0; i < count; ++i) {
    // A directory is a 2-byte count followed by entries of 12 bytes. With the directory at 8,
    // entry 3 starts at 8 + 2 + 36 = 46.
    const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
    if (entry + 12 > b.size()) break;
    if (u16(entry) != 0x0112) continue;
    // The value field starts 8 bytes into the entry, and a 16-bit value fills its first two bytes
    // in either byte order, so u16 is right here where u32 would go wrong for big-endian files.
    // Mirrored orientations fall to the default and leave the picture unturned.
    switch (u16(entry + 8)) {
      case 3: return 180;
      case 6: return 90;
      case 8: return 270;
      default: return 0;
    }
  }
  return 0;
}

// The best JPEG stream inside `bytes` (camera previews, wrappers around a JPEG): the largest one that has
// an end marker after its start, else the largest of those cut short. At most 32 candidate starts are
// looked at, each only by its header before the chosen one is decoded. The picture is turned as the
// file's TIFF directory says.
DecodeResult DecodeEmbeddedJpeg(const QByteArray& bytes, const DecodeLimits& limits) {
  static constexpr char kSoi[] = "\xFF\xD8\xFF";
  qsizetype best[2] = {-1, -1};  // [0] complete, [1] cut short
  int64_t bestPixels[2] = {0, 0};
  // One search from the back serves all candidates: a start counts as complete when the last end
  // marker of the file lies behind it. With that marker at 9000, a start at 100 goes to slot 0 and
  // one at 9500 to slot 1.
  const qsizetype lastEnd = bytes.lastIndexOf(QByteArray::fromRawData("\xFF\xD9", 2));
  int candidates = 0;
  for (qsizetype at = bytes.indexOf(QByteArray::fromRawData(kSoi, 3)); at >= 0 && candidates < 32;
       at = bytes.indexOf(QByteArray::fromRawData(kSoi, 3), at + 3), ++candidates) {
    // The array only refers to the memory of `bytes`, which saves a copy for each candidate. It
    // must not outlive `bytes`.
    QByteArray tail = QByteArray::fromRawData(bytes.constData() + at, bytes.size() - at);
    QBuffer buffer(&tail);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    const QSize size = reader.size();
    // A rejected candidate still counts towards the 32, because `continue` runs the loop's step. A
    // file full of stray start markers thus ends the search early instead of costing a header
    // parse for each.
    if (!size.isValid() || !WithinLimits(size.width(), size.height(), limits)) continue;
    const int64_t pixels = int64_t(size.width()) * size.height();
    const int slot = lastEnd > at ? 0 : 1;
    // The comparison is strict, so of two streams with equal area the earlier one is kept.
    if (pixels > bestPixels[slot]) {
      bestPixels[slot] = pixels;
      best[slot] = at;
    }
  }
  // Any complete stream wins over a cut-short one, even a larger one; slot 1 is used only when
  // slot 0 stayed empty.
  const qsizetype chosen = best[0] >= 0 ? best[0] : best[1];
  if (chosen < 0) return Failure(QStringLiteral("no embedded JPEG stream"));
  DecodeResult result = DecodeBytesWithQt(bytes.mid(chosen), "embedded-jpeg", limits, "jpeg");
  if (const int degrees = TiffOrientationDegrees(bytes); result.Ok() && degrees) {
    result.m_image = result.m_image.transformed(QTransform().rotate(degrees));
  }
  return result;
}

// ---- camera RAW through LibRaw ----

uint32_t LoadLe32(const QByteArray& b, qsizetype at) {
  if (at < 0 || at + 4 > b.size()) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
  // Each byte is widened to uint32_t before the shift; as an int, a top byte of 0x80 or more
  // shifted by 24 would reach the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The point in time at which a LibRaw decode is given up. DecodeWithLibRaw passes its address to
// LibRaw, so the object must live as long as calls into LibRaw are made.
struct Deadline {
  std::chrono::steady_clock::time_point m_end;
};

// LibRaw calls this between its stages; a non-zero result cancels the decode.
int LibRawProgress(void* data, enum LibRaw_progress, int, int) {
  // After a cancel the running LibRaw stage returns an error code, so DecodeWithLibRaw takes its
  // ordinary failure path and can still show a preview it already has.
  const auto* deadline = static_cast<const Deadline*>(data);
  return std::chrono::steady_clock::now() > deadline->m_end ? 1 : 0;
}

// LibRaw's flip value 3 is a half turn, 5 a quarter turn counter-clockwise and 6 a quarter turn
// clockwise. QTransform turns clockwise for positive angles because the y axis points down, hence
// -90 for 5. Other values return the picture as it came.
QImage RotatedForFlip(QImage image, int flip) {
  QTransform turn;
  if (flip == 3) turn.rotate(180);
  else if (flip == 5) turn.rotate(-90);
  else if (flip == 6) turn.rotate(90);
  else return image;
  return image.transformed(turn);
}

// A preview shorter than this on its long side is taken only when a full decode is impossible.
constexpr int kUsefulPreviewSide = 400;

// Gives the preview stored in the camera file, turned upright, or a null image when there is none
// that can be used. Null is no error here: the caller goes on to the raw data. Needs a file
// already opened in `raw`.
QImage PreviewImage(LibRaw& raw, const DecodeLimits& limits) {
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) return {};
  const libraw_thumbnail_t& thumb = raw.imgdata.thumbnail;
  if (!thumb.thumb || thumb.tlength == 0) return {};
  QImage image;
  if (thumb.tformat == LIBRAW_THUMBNAIL_JPEG) {
    DecodeResult jpeg = DecodeBytesWithQt(QByteArray(thumb.thumb, thumb.tlength), "libraw-preview", limits, "jpeg");
    image = jpeg.m_image;
  } else if (thumb.tformat == LIBRAW_THUMBNAIL_BITMAP && thumb.tcolors == 3 &&
             WithinLimits(thumb.twidth, thumb.theight, limits) &&
             uint64_t(thumb.twidth) * thumb.theight * 3 <= thumb.tlength) {
    // The rows lie packed at three bytes a pixel, so the stride is given explicitly; without it
    // QImage expects rows aligned to four bytes. A 161-pixel row has 483 bytes, not 484. The
    // preceding test ensures the buffer holds all rows, and copy() detaches the pixels from
    // LibRaw's memory.
    image = QImage(reinterpret_cast<const uchar*>(thumb.thumb), thumb.twidth, thumb.theight, thumb.twidth * 3,
                   QImage::Format_RGB888)
                .copy();
  }
  return image.isNull() ? image : RotatedForFlip(std::move(image), raw.imgdata.sizes.flip);
}

// Works from the cheapest source to the dearest: a preview that is large enough is returned at
// once, else the raw data is developed at half size. A smaller preview is kept and stands in
// whenever a later step fails. Exceptions end here and become failures.
DecodeResult DecodeWithLibRaw(const QString& path, const DecodeLimits& limits) {
  auto raw = std::make_unique<LibRaw>();
  // The clock starts before the file is opened, so opening, reading the preview and developing
  // share one time allowance.
  Deadline deadline{std::chrono::steady_clock::now() + std::chrono::seconds(limits.m_nMaxSeconds)};
  raw->set_progress_handler(&LibRawProgress, &deadline);
  // LibRaw counts this limit in megabytes, hence the shift by 20 bits. A limit below one megabyte
  // is raised to 1 rather than becoming 0.
  raw->imgdata.params.max_raw_memory_mb = unsigned(std::max<int64_t>(1, limits.m_nMaxMemoryBytes >> 20));
  try {
    int rc = raw->open_file(QFile::encodeName(path).constData());
    if (rc != LIBRAW_SUCCESS) return Failure(QStringLiteral("LibRaw: ") + QLatin1String(libraw_strerror(rc)));
    QImage preview = PreviewImage(*raw, limits);
    // When a small picture is wanted, a smaller preview will do. For a side of 160 the threshold
    // is 160; for 1000 it stays 400. A large JPEG preview scaled down by ReadWithQt still passes,
    // since that never scales below twice the wanted side.
    const int usefulSide = t_nFitSide > 0 ? std::min(t_nFitSide, kUsefulPreviewSide) : kUsefulPreviewSide;
    if (!preview.isNull() && std::max(preview.width(), preview.height()) >= usefulSide) {
      return Picture(std::move(preview), "libraw-preview", limits);
    }
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    if (!WithinLimits(sizes.raw_width, sizes.raw_height, limits)) {
      if (!preview.isNull()) return Picture(std::move(preview), "libraw-preview", limits);
      // Zero sides fail WithinLimits as well, so they are told apart here to avoid a message about
      // exceeding the limits for a file that has no raw data.
      if (sizes.raw_width == 0 || sizes.raw_height == 0) return Failure(QStringLiteral("LibRaw: no raw image data"));
      return Failure(QStringLiteral("raw image of %1 exceeds the limits").arg(SizeText(sizes.raw_width, sizes.raw_height)));
    }
    // At half size LibRaw makes one pixel out of each 2 x 2 sensor block, so a 6000 x 4000 sensor
    // gives about 3000 x 2000 without interpolation. The parameters must be set before the
    // processing they govern.
    raw->imgdata.params.half_size = 1;
    raw->imgdata.params.use_camera_wb = 1;
    raw->imgdata.params.output_bps = 8;
    rc = raw->unpack();
    if (rc == LIBRAW_SUCCESS) rc = raw->dcraw_process();
    // `rc` receives the error of this call too, so the message below names the stage that failed,
    // whichever of the three it was.
    libraw_processed_image_t* processed = rc == LIBRAW_SUCCESS ? raw->dcraw_make_mem_image(&rc) : nullptr;
    if (!processed) {
      if (!preview.isNull()) return Picture(std::move(preview), "libraw-preview", limits);
      return Failure(QStringLiteral("LibRaw: ") + QLatin1String(libraw_strerror(rc)));
    }
    QImage image;
    // The checks match what the QImage below assumes: three channels of eight bits. Anything else
    // leaves `image` null, and the preview or Picture's failure takes over.
    if (processed->type == LIBRAW_IMAGE_BITMAP && processed->colors == 3 && processed->bits == 8) {
      image = QImage(processed->data, processed->width, processed->height, processed->width * 3,
                     QImage::Format_RGB888)
                  .copy();
    }
    // This frees the memory the QImage was built over, which is why copy() has to come first.
    LibRaw::dcraw_clear_mem(processed);
    // Raw data in a compression LibRaw does not know comes out as one flat colour: that is no picture.
    if (!image.isNull() && IsFlat(image)) {
      if (!preview.isNull()) return Picture(std::move(preview), "libraw-preview", limits);
      return Failure(QStringLiteral("LibRaw: the raw data decodes to a blank picture (unsupported compression)"));
    }
    if (image.isNull() && !preview.isNull()) return Picture(std::move(preview), "libraw-preview", limits);
    return Picture(std::move(image), "libraw", limits);
  } catch (const std::exception& e) {
    return Failure(QStringLiteral("LibRaw: ") + QString::fromLocal8Bit(e.what()));
  } catch (...) {
    return Failure(QStringLiteral("LibRaw failed"));
  }
}

// ---- HEIF and AVIF through libheif ----

DecodeResult DecodeWithHeif(const QByteArray& bytes, const DecodeLimits& limits) {
  const auto failure = [](const heif_error& error) {
    return Failure(QStringLiteral("libheif: ") + QString::fromUtf8(error.message));
  };
  // The context, handle and image are held by smart pointers declared in the order they depend on
  // each other, so each early return releases them in reverse: image, handle, context.
  std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), &heif_context_free);
  if (!context) return Failure(QStringLiteral("out of memory"));
  heif_context_set_maximum_image_size_limit(context.get(), limits.m_nMaxSide);
  // Without a copy, libheif reads straight from `bytes`, which therefore has to stay unchanged
  // until the context is freed. The caller's reference ensures that.
  heif_error error =
      heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr);
  if (error.code != heif_error_Ok) return failure(error);
  heif_image_handle* rawHandle = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
  if (error.code != heif_error_Ok) return failure(error);
  std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle, &heif_image_handle_release);
  const int width = heif_image_handle_get_width(handle.get());
  const int height = heif_image_handle_get_height(handle.get());
  // Checked from the handle, before heif_decode_image allocates the pixels. The size is checked
  // again on the decoded image, whose dimensions are the ones used to read the plane.
  if (!WithinLimits(width, height, limits)) {
    return Failure(QStringLiteral("image of %1 exceeds the limits").arg(SizeText(width, height)));
  }
  heif_image* rawImage = nullptr;
  error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
  if (error.code != heif_error_Ok) return failure(error);
  std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int outWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int outHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (!plane || !WithinLimits(outWidth, outHeight, limits) || stride < outWidth * 4) {
    return Failure(QStringLiteral("libheif: no picture"));
  }
  // libheif may pad its rows, so its own stride is used instead of width times 4. The plane
  // belongs to `image`, which is released on return, so the pixels are copied first.
  return Picture(QImage(plane, outWidth, outHeight, stride, QImage::Format_RGBA8888).copy(), "libheif", limits);
}

// ---- JPEG XL through libjxl ----

// libjxl allocates through this: every block carries its size in front, and the total stays within the
// memory limit.
struct JxlBudget {
  // Bytes that may still be allocated, block headers included. JxlAllocate lowers it and
  // JxlRelease raises it by the same amount.
  int64_t m_nLeft;
};
// More than the size field needs: shifting the address by 16 keeps the 16-byte alignment that
// malloc gives on common 64-bit platforms.
constexpr size_t kJxlBlockHeader = 16;

void* JxlAllocate(void* opaque, size_t size) {
  auto* budget = static_cast<JxlBudget*>(opaque);
  // The first test must come first: it guarantees that size plus header neither wraps nor exceeds
  // int64_t, so the comparison with the budget is sound. Returning null is how libjxl learns that
  // memory ran out. With 1000 bytes left, a request for 100 takes 116 and leaves 884.
  if (size > size_t(INT64_MAX) - kJxlBlockHeader || int64_t(size + kJxlBlockHeader) > budget->m_nLeft) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(size + kJxlBlockHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->m_nLeft -= int64_t(size + kJxlBlockHeader);
  return block + kJxlBlockHeader;
}

void JxlRelease(void* opaque, void* address) {
  if (!address) return;
  // The address must come from JxlAllocate, since the size is read from the 16 bytes in front of
  // it. It is read before the block is freed and returned to the budget with the header, so 116
  // bytes taken come back as 116.
  auto* block = static_cast<uint8_t*>(address) - kJxlBlockHeader;
  size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  static_cast<JxlBudget*>(opaque)->m_nLeft += int64_t(size + kJxlBlockHeader);
  std::free(block);
}

// The first frame, turned as the file says.
DecodeResult DecodeWithJxl(const QByteArray& bytes, const DecodeLimits& limits) {
  // Declared before the decoder so that it outlives it: destroying the decoder calls JxlRelease,
  // which still writes to the budget.
  JxlBudget budget{limits.m_nMaxMemoryBytes};
  const JxlMemoryManager manager{&budget, &JxlAllocate, &JxlRelease};
  std::unique_ptr<JxlDecoder, decltype(&JxlDecoderDestroy)> decoder(JxlDecoderCreate(&manager), &JxlDecoderDestroy);
  if (!decoder) return Failure(QStringLiteral("out of memory"));
  JxlDecoder* d = decoder.get();
  // The basic info event is needed to check the size before a picture buffer is requested, and the
  // full image event to stop after one frame.
  if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(d, reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())) !=
          JXL_DEC_SUCCESS) {
    return Failure(QStringLiteral("libjxl: cannot start"));
  }
  // All input was handed over at once; closing it tells libjxl that nothing will follow.
  JxlDecoderCloseInput(d);
  // Four 8-bit channels with no row alignment, which is the layout of a QImage in Format_RGBA8888.
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limits.m_nMaxSeconds);
  JxlBasicInfo info{};
  QImage out;
  // Each call runs until libjxl reports an event. A good file reports the basic info, then asks
  // for the output buffer, then reports the full image, which ends the loop. The time limit is
  // looked at between events.
  for (;;) {
    switch (JxlDecoderProcessInput(d)) {
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return Failure(QStringLiteral("libjxl: no header"));
        if (!WithinLimits(info.xsize, info.ysize, limits)) {
          return Failure(QStringLiteral("image of %1 exceeds the limits").arg(SizeText(info.xsize, info.ysize)));
        }
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        // Orientations 5 to 8 turn the picture a quarter: width and height change places.
        const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
        out = QImage(int(turned ? info.ysize : info.xsize), int(turned ? info.xsize : info.ysize),
                     QImage::Format_RGBA8888);
        size_t needed = 0;
        // libjxl writes straight into the QImage, so both must agree on the size to the byte: 100
        // x 50 pixels make 20000 on either side. A mismatch is refused before the buffer is handed
        // over.
        if (out.isNull() || JxlDecoderImageOutBufferSize(d, &format, &needed) != JXL_DEC_SUCCESS ||
            needed != size_t(out.sizeInBytes()) ||
            JxlDecoderSetImageOutBuffer(d, &format, out.bits(), needed) != JXL_DEC_SUCCESS) {
          return Failure(QStringLiteral("libjxl: no room for the picture"));
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        return Picture(std::move(out), "libjxl", limits);  // the first frame is enough
      case JXL_DEC_SUCCESS:
        return Failure(QStringLiteral("libjxl: no frame"));
      case JXL_DEC_NEED_MORE_INPUT:
        return Failure(QStringLiteral("libjxl: the file is cut short"));
      case JXL_DEC_ERROR:
      default:
        return Failure(budget.m_nLeft <= 0 ? QStringLiteral("libjxl: out of the memory limit")
                                           : QStringLiteral("libjxl: damaged file"));
    }
    if (std::chrono::steady_clock::now() > end) return Failure(QStringLiteral("libjxl: out of time"));
  }
}

// ---- DNG 1.7: image data compressed as JPEG XL ----

constexpr uint32_t kTiffJpegXl = 52546;  // Compression value of JPEG XL data (DNG 1.7)

// What one TIFF directory says about its picture. The defaults apply when a tag is absent;
// compression 1 is TIFF's value for uncompressed data. A length of 0 marks a picture whose data
// cannot be taken as one piece.
struct TiffPicture {
  uint32_t m_nCompression = 1;
  uint32_t m_nSubFileType = 0;  // bit 0: a reduced-size (preview) picture
  uint32_t m_nWidth = 0, m_nHeight = 0;
  uint32_t m_nOffset = 0, m_nLength = 0;  // its one strip or tile; 0 when it has several or none
};

// The pictures of a TIFF-structured file: its chain of directories and their SubIFDs, at most 16
// directories of at most 512 entries each.
std::vector<TiffPicture> TiffPictures(const QByteArray& b) {
  std::vector<TiffPicture> pictures;
  const bool little = b.startsWith("II");
  if (!little && !b.startsWith("MM")) return pictures;
  const auto u16 = [&](qsizetype at) -> uint32_t {
    if (at < 0 || at + 2 > b.size()) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData() + at);
    return little ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
  };
  const auto u32 = [&](qsizetype at) -> uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  // Directories are worked off in the order found, while chained ones and SubIFDs are added at the
  // end. The cap of 16 also ends files whose directories point back at each other, which would
  // otherwise go round forever.
  std::vector<uint32_t> queue{u32(4)};
  for (size_t next = 0; next < queue.size() && next < 16; ++next) {
    const qsizetype ifd = qsizetype(queue[next]);
    // The first 8 bytes are the file header, so a smaller offset cannot be a directory. This also
    // drops an offset of 0.
    if (ifd < 8 || ifd + 2 > b.size()) continue;
    const uint32_t count = std::min<uint32_t>(u16(ifd), 512);
    TiffPicture picture;
    uint32_t pieces = 0;
    for (uint32_t i = 0; i < count; ++i) {
      const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
      if (entry + 12 > b.size()) break;
      const uint32_t tag = u16(entry), type = u16(entry + 2), n = u32(entry + 4);
      // Type 3 is a 16-bit value sitting in the first two bytes of the field. Reading it as 32
      // bits would shift it up by 16 in big-endian files.
      const uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
      switch (tag) {
        case 0x00FE: picture.m_nSubFileType = value; break;
        case 0x0100: picture.m_nWidth = value; break;
        case 0x0101: picture.m_nHeight = value; break;
        case 0x0103: picture.m_nCompression = value; break;
        case 0x0111: case 0x0144: pieces = n; picture.m_nOffset = value; break;
        case 0x0117: case 0x0145: picture.m_nLength = value; break;
        case 0x014A:  // SubIFDs: one offset in the entry, more in a table
          // With one SubIFD the entry itself holds the offset. With three and a value of 200, the
          // offsets are read at 200, 204 and 208. At most 8 are taken, so a huge count cannot
          // swell the queue.
          for (uint32_t k = 0; k < std::min<uint32_t>(n, 8); ++k) queue.push_back(n == 1 ? value : u32(qsizetype(value) + 4 * k));
          break;
        default: break;
      }
    }
    // With several strips or tiles the entry's value is the position of a table, not of data, so
    // it is discarded. The sum is formed in 64 bits, because two 32-bit values could wrap and seem
    // to lie inside the file.
    if (pieces != 1 || uint64_t(picture.m_nOffset) + picture.m_nLength > uint64_t(b.size())) {
      picture.m_nOffset = picture.m_nLength = 0;
    }
    pictures.push_back(picture);
    // The link to the next directory follows the last entry: a directory at 8 with 10 entries has
    // it at 8 + 2 + 120 = 130. Zero ends the chain.
    if (const uint32_t chained = u32(ifd + 2 + qsizetype(count) * 12)) queue.push_back(chained);
  }
  return pictures;
}

// A DNG whose image data is JPEG XL: LibRaw cannot read that data (and may deliver a blank picture), so
// its largest preview is shown, JPEG or JPEG XL. `handled` says whether the file is such a DNG.
DecodeResult DecodeJpegXlDngPreview(const QByteArray& bytes, const DecodeLimits& limits, bool& handled) {
  const std::vector<TiffPicture> pictures = TiffPictures(bytes);
  // Set before any decoding, because the caller must know that the file is such a DNG even when no
  // preview can be decoded; it then reports the failure instead of going on to LibRaw.
  handled = std::any_of(pictures.begin(), pictures.end(),
                        [](const TiffPicture& p) { return p.m_nCompression == kTiffJpegXl; });
  if (!handled) return {};
  // The largest JPEG stream anywhere (the TIFF previews, a maker note's), or a larger JPEG XL preview.
  DecodeResult result = DecodeEmbeddedJpeg(bytes, limits);
  const TiffPicture* best = nullptr;
  for (const TiffPicture& p : pictures) {
    // Pictures without the reduced-size bit are passed over: those hold the raw image data rather
    // than a preview. A length of 0 means the data is not in one piece.
    if (p.m_nCompression != kTiffJpegXl || !p.m_nLength || !(p.m_nSubFileType & 1)) continue;
    if (!best || uint64_t(p.m_nWidth) * p.m_nHeight > uint64_t(best->m_nWidth) * best->m_nHeight) best = &p;
  }
  if (best && (!result.Ok() || int64_t(best->m_nWidth) * best->m_nHeight >
                                   int64_t(result.m_image.width()) * result.m_image.height())) {
    DecodeResult jxl = DecodeWithJxl(bytes.mid(best->m_nOffset, best->m_nLength), limits);
    // A JPEG XL preview that does not decode leaves the JPEG result, good or failed, as it was.
    if (jxl.Ok()) {
      result = std::move(jxl);
      if (const int degrees = TiffOrientationDegrees(bytes)) result.m_image = result.m_image.transformed(QTransform().rotate(degrees));
    }
  }
  if (result.Ok()) result.m_strDecoder = QStringLiteral("dng-preview");
  return result;
}

// ---- ImageMagick, one named coder at a time ----

// Coders that run outside programs or read other files never run, whatever a file claims to be.
constexpr char kMagickPolicy[] = R"(<policymap>
  <policy domain="delegate" rights="none" pattern="*"/>
  <policy domain="coder" rights="none" pattern="PS"/>
  <policy domain="coder" rights="none" pattern="PS2"/>
  <policy domain="coder" rights="none" pattern="PS3"/>
  <policy domain="coder" rights="none" pattern="EPS"/>
  <policy domain="coder" rights="none" pattern="EPSF"/>
  <policy domain="coder" rights="none" pattern="EPSI"/>
  <policy domain="coder" rights="none" pattern="EPI"/>
  <policy domain="coder" rights="none" pattern="EPT"/>
  <policy domain="coder" rights="none" pattern="PDF"/>
  <policy domain="coder" rights="none" pattern="XPS"/>
  <policy domain="coder" rights="none" pattern="PCL"/>
  <policy domain="coder" rights="none" pattern="MVG"/>
  <policy domain="coder" rights="none" pattern="MSL"/>
  <policy domain="coder" rights="none" pattern="SVG"/>
  <policy domain="coder" rights="none" pattern="TEXT"/>
  <policy domain="coder" rights="none" pattern="LABEL"/>
  <policy domain="coder" rights="none" pattern="URL"/>
  <policy domain="coder" rights="none" pattern="HTTP"/>
  <policy domain="coder" rights="none" pattern="HTTPS"/>
  <policy domain="coder" rights="none" pattern="FTP"/>
  <policy domain="path" rights="none" pattern="@*"/>
</policymap>)";

std::once_flag g_initOnce;

// Runs once for the process, through InitDecoders. The library is initialised first, then the
// policy and limits are put in place before any image is read. These settings are global to
// ImageMagick, not bound to a single decode.
void InitMagick(const DecodeLimits& limits) {
  Magick::InitializeMagick(nullptr);
  MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
  MagickCore::SetMagickSecurityPolicy(kMagickPolicy, exception);
  MagickCore::DestroyExceptionInfo(exception);
  const auto memory = MagickCore::MagickSizeType(limits.m_nMaxMemoryBytes);
  Magick::ResourceLimits::memory(memory);
  Magick::ResourceLimits::map(memory);
  Magick::ResourceLimits::disk(memory);
  Magick::ResourceLimits::width(MagickCore::MagickSizeType(limits.m_nMaxSide));
  Magick::ResourceLimits::height(MagickCore::MagickSizeType(limits.m_nMaxSide));
  Magick::ResourceLimits::area(MagickCore::MagickSizeType(limits.m_nMaxPixels));
  Magick::ResourceLimits::listLength(256);
  MagickCore::SetMagickResourceLimit(MagickCore::TimeResource, MagickCore::MagickSizeType(limits.m_nMaxSeconds));
}

// Decodes with exactly the coder the table names. The first ping learns the size without decoding
// pixels, so an oversized picture is refused before read() allocates it. ImageMagick reports
// errors by exceptions, which are turned into failures here.
DecodeResult DecodeWithMagick(const QByteArray& bytes, const char* coder, const DecodeLimits& limits) {
  if (bytes.isEmpty()) return Failure(QStringLiteral("empty file"));
  try {
    const Magick::Blob blob(bytes.constData(), size_t(bytes.size()));
    Magick::Image image;
    // Keeps mere warnings from being thrown, so a file with small defects can still be shown.
    image.quiet(true);
    // Together with a range of 1 this asks for the first picture only, so the layers or frames
    // after it are not requested.
    image.subImage(0);
    image.subRange(1);
    image.magick(coder);  // names the coder: the content cannot choose another
    image.ping(blob);
    if (!WithinLimits(int64_t(image.columns()), int64_t(image.rows()), limits)) {
      return Failure(QStringLiteral("image of %1 exceeds the limits")
                         .arg(SizeText(int64_t(image.columns()), int64_t(image.rows()))));
    }
    image.magick(coder);
    image.read(blob);
    const int width = int(image.columns());
    const int height = int(image.rows());
    if (!WithinLimits(width, height, limits)) return Failure(QStringLiteral("decoded image exceeds the limits"));
    QImage out(width, height, QImage::Format_ARGB32);
    if (out.isNull()) return Failure(QStringLiteral("out of memory"));
    // Rows are written one by one into scanLine(y), so any padding QImage puts at the end of a row
    // stays untouched.
    for (int y = 0; y < height; ++y) {
      // "BGRA" bytes are the memory order of Format_ARGB32 on a little-endian machine.
      image.write(0, y, size_t(width), 1, Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "BGRA" : "ARGB",
                  Magick::CharPixel, out.scanLine(y));
    }
    return Picture(std::move(out), "magick", limits);
  } catch (const std::exception& e) {
    return Failure(QStringLiteral("ImageMagick: ") + QString::fromLocal8Bit(e.what()));
  } catch (...) {
    return Failure(QStringLiteral("ImageMagick failed"));
  }
}

// ---- wrappers we read ourselves ----

// An animated cursor is a RIFF "ACON" whose frames are icon files in "icon" chunks: the first is shown.
DecodeResult DecodeAnimatedCursor(const QByteArray& bytes, const DecodeLimits& limits) {
  if (!bytes.startsWith("RIFF") || bytes.mid(8, 4) != "ACON") return Failure(QStringLiteral("not an animated cursor"));
  // The search starts behind the 12 bytes of RIFF, length and form type. The chunk's 4-byte length
  // follows its name and the data begins 8 bytes after `at`: a chunk found at 100 has its length
  // at 104 and its icon at 108.
  const qsizetype at = bytes.indexOf("icon", 12);
  if (at < 0) return Failure(QStringLiteral("animated cursor without frames"));
  const uint32_t length = LoadLe32(bytes, at + 4);
  // Six bytes are the icon directory header, the least that the two writes below need. The second
  // test keeps the frame within the file, and it also fails when the name stands at the very end
  // and nothing is left.
  if (length < 6 || qsizetype(length) > bytes.size() - (at + 8)) return Failure(QStringLiteral("damaged cursor frame"));
  QByteArray icon = bytes.mid(at + 8, length);
  icon[2] = 1;  // a cursor directory is read as an icon directory
  icon[3] = 0;
  return DecodeBytesWithQt(icon, "qt", limits, "ico");
}

// A PostScript file with a binary preview header may carry a TIFF picture of the page: that is shown; the
// PostScript itself is never interpreted.
DecodeResult DecodeEpsPreview(const QByteArray& bytes, const DecodeLimits& limits) {
  // These four bytes open the binary header. Without them the file is plain PostScript, and
  // nothing in it is decoded.
  if (!bytes.startsWith("\xC5\xD0\xD3\xC6")) {
    return Failure(QStringLiteral("PostScript is not decoded (it needs an interpreter we do not run on untrusted files)"));
  }
  const uint32_t start = LoadLe32(bytes, 20);
  const uint32_t length = LoadLe32(bytes, 24);
  // The position and length of the TIFF come from bytes 20 and 24 of the header. The length is
  // compared with what remains after `start`, once `start` is known to lie within the file: in a
  // file of 1000 bytes, a start of 900 allows at most 100.
  if (start == 0 || length == 0 || start > bytes.size() || length > bytes.size() - start) {
    return Failure(QStringLiteral("PostScript without a TIFF preview is not decoded"));
  }
  return DecodeBytesWithQt(bytes.mid(start, length), "eps-preview", limits, "tiff");
}

DecodeResult DecodeFullFile(const QString& path, const DecodeLimits& limits);

}  // namespace

// Looks the kind up in the same table that DecodeFullFile uses, so both agree. None means the
// extension is not listed; DecodeFullFile still tries Qt on such a file.
DecoderKind DecoderKindOfExtension(QString extension) {
  const ExtensionRule* rule = RuleOf(std::move(extension));
  return rule ? rule->m_nKind : DecoderKind::None;
}

void InitDecoders(const DecodeLimits& limits) {
  // Only the first call has an effect, and threads that arrive meanwhile wait for it. The limits
  // of that first call stay in force for the global library settings, while the checks inside each
  // decoder use the limits passed with each call.
  std::call_once(g_initOnce, [&] {
    // Qt takes this limit in megabytes; the upper bound keeps the value within int.
    QImageReader::setAllocationLimit(int(std::min<int64_t>(limits.m_nMaxMemoryBytes >> 20, 1 << 30)));
    heif_init(nullptr);
    InitMagick(limits);
  });
}

DecodeResult DecodeImageFile(const QString& path, const DecodeLimits& limits, int fitSide) {
  InitDecoders(limits);
  // A side of 0 or less asks for full size. The value is kept per thread, so decodes running at
  // the same time do not change each other's size, and it is set back to 0 afterwards.
  t_nFitSide = std::max(0, fitSide);
  DecodeResult result = DecodeFullFile(path, limits);
  t_nFitSide = 0;
  // Decoders may return more than the wanted side, as ReadWithQt does with up to twice of it, so
  // the exact fit is made here. Smaller pictures are not enlarged.
  if (result.Ok() && fitSide > 0 && (result.m_image.width() > fitSide || result.m_image.height() > fitSide)) {
    result.m_image = result.m_image.scaled(fitSide, fitSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return result;
}

namespace {

// Tries decoders in a fixed order. Camera files go to LibRaw, common and unlisted ones to Qt, both
// from the path. If that fails, or another kind is due, the file is read into memory for the
// decoder of its kind. The first success is returned.
DecodeResult DecodeFullFile(const QString& path, const DecodeLimits& limits) {
  const QString extension = QFileInfo(path).suffix().toUpper();
  const ExtensionRule* rule = RuleOf(extension);
  const DecoderKind kind = rule ? rule->m_nKind : DecoderKind::None;

  DecodeResult first;
  // Comes before LibRaw, which may deliver a blank picture for such files. An ordinary DNG, or one
  // too large for ReadBounded, leaves `handled` false and continues as camera raw.
  if (extension == QLatin1String("DNG")) {
    QByteArray bytes;
    QString why;
    bool handled = false;
    if (ReadBounded(path, limits, bytes, why)) {
      DecodeResult preview = DecodeJpegXlDngPreview(bytes, limits, handled);
      if (handled) return preview.Ok() ? preview : Failure(QStringLiteral("JPEG XL DNG: ") + preview.m_strError);
    }
  }
  if (kind == DecoderKind::CameraRaw) {
    first = DecodeWithLibRaw(path, limits);
  } else if (kind == DecoderKind::Common || kind == DecoderKind::None) {
    first = DecodeWithQt(path, limits);
  }
  if (first.Ok()) return first;

  QByteArray bytes;
  QString why;
  // The earlier decoder's error is preferred when there is one, since it says more about the
  // picture than a failed read does.
  if (!ReadBounded(path, limits, bytes, why)) return Failure(first.m_strError.isEmpty() ? why : first.m_strError);

  DecodeResult next;
  // Returns directly, so neither ImageMagick nor Qt's recognition by content is tried on a file of
  // this kind.
  if (kind == DecoderKind::Refused) return DecodeEpsPreview(bytes, limits);
  if (kind == DecoderKind::Heif) {
    next = DecodeWithHeif(bytes, limits);
  } else if (kind == DecoderKind::JpegXl) {
    next = DecodeWithJxl(bytes, limits);
  } else if (extension == QLatin1String("ANI")) {
    next = DecodeAnimatedCursor(bytes, limits);
  } else if (kind == DecoderKind::Own) {
    next = Picture(DecodeFlicFirstFrame(bytes, limits.m_nMaxSide), "flic", limits);
    if (!next.Ok()) next.m_strError = QStringLiteral("not a readable FLI/FLC animation");
  } else if (rule && rule->m_pszMagickCoder) {
    next = DecodeWithMagick(bytes, rule->m_pszMagickCoder, limits);
  } else if (kind == DecoderKind::CameraRaw || kind == DecoderKind::EmbeddedJpeg) {
    next = DecodeEmbeddedJpeg(bytes, limits);
  }
  if (next.Ok()) return next;
  // Last resort: whatever Qt recognises by content (a camera file's own TIFF thumbnail, a mislabelled file).
  if (kind != DecoderKind::Common && kind != DecoderKind::None) {
    DecodeResult byContent = DecodeBytesWithQt(bytes, "qt", limits);
    if (byContent.Ok()) return byContent;
  }
  // For a camera file this may give LibRaw's reason and then that of the embedded JPEG search,
  // parted by a semicolon. The failure of the last attempt by content is not included.
  QStringList reasons;
  for (const QString& reason : {first.m_strError, next.m_strError}) {
    if (!reason.isEmpty()) reasons << reason;
  }
  return Failure(reasons.isEmpty() ? QStringLiteral("no decoder for .%1").arg(extension) : reasons.join(QStringLiteral("; ")));
}

}  // namespace

}  // namespace kovra::viewer
