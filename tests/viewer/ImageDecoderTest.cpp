/*
 * Feeds picture files to DecodeImageFile and checks whether each one decodes, and by which
 * decoder, size or pixel colours, or that a failure carries a reason. The inputs are corpus
 * samples, files written by ImageMagick, and files put together here byte by byte. The builders
 * stack up: integers in a fixed byte order go into chunks or directories, these into a whole file,
 * and Write stores it in a temporary directory under a name whose extension is part of the test.
 * Pictures from test::Halves are red on the left and blue on the right, so one pixel from each
 * side also shows a swapped or mirrored result.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "tests/support/Corpus.h"
#include "tests/viewer/Pictures.h"
#include "viewer/ImageDecoder.h"

namespace kovra::viewer {
namespace {

// Replaces a file of the same name. The QFile is closed when it goes out of scope, so all bytes
// are on disk before the caller passes the path to the decoder.
QString Write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
  return path;
}

// Gives an empty array when Qt has no writer for the format; the cursor test checks for that
// before it patches the bytes.
QByteArray Encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// Real camera and image files. The trimmed RAW samples had their image data removed by their authors; the
// ones without any embedded picture must fail cleanly.
TEST(ImageDecoder, DecodesRealSamples) {
  KOVRA_REQUIRE_CORPUS(corpus);
  struct Case {
    const char* m_pszFile;
    bool m_bDecodes;
    int m_nWidth;  // 0: any
  };
  const Case cases[] = {
      {"bmp/bmpsuite-pal4rle.bmp", true, 127},          {"bmp/bmpsuite-pal8os2.bmp", true, 127},
      {"bmp/bmpsuite-pal8v5.bmp", true, 127},           {"bmp/bmpsuite-rgb16-565.bmp", true, 127},
      {"bmp/bmpsuite-rgb24.bmp", true, 127},            {"bmp/photoshop-rgb24.bmp", true, 200},
      {"png/icc-profile-rgba.png", true, 57},           {"png/imagemagick-exif.png", true, 512},
      {"png/imageready-test-card.png", true, 640},      {"png/interlaced-rgba.png", true, 162},
      {"png/photoshop-cc2019-itxt.png", true, 200},     {"gif/animated-89a-chi.gif", true, 320},
      {"gif/animated-89a-iss634.gif", true, 245},       {"gif/gif87a-test-colors.gif", true, 807},
      {"gif/photoshop-cs6.gif", true, 200},             {"jpg/canon-powershot-sx60hs.jpg", true, 1536},  // stood up by its Exif orientation
      {"jpg/exiforg-canon-ixus.jpg", true, 640},        {"jpg/exiforg-fujifilm-dx10.jpg", true, 1024},
      {"jpg/exiforg-kodak-dc240.jpg", true, 640},       {"jpg/exiforg-nikon-e950.jpg", true, 800},
      {"jpg/jolla-phone.jpg", true, 3264},              {"tif/imagemagick-bali.tif", true, 725},
      {"tif/imagemagick-fax-g4.tif", true, 2548},       {"tif/kofax-oldjpeg.tif", true, 4160},
      {"tif/photoshop-cs6-bigendian.tif", true, 200},   {"tif/photoshop-cs6-littleendian.tif", true, 200},
      {"tiff/ghostscript-g4-multipage.tiff", true, 0},  {"tiff/imagemagick-smile-lzw.tiff", true, 16},
      {"tiff/macosx-dudley.tiff", true, 196},
      // camera RAW: a preview where the file still has one
      {"dng/adobe-dngconverter-nikon-z9.dng", true, 640},
      // the full-size preview is cut off: its complete thumbnail, turned as the file says
      {"dng/trimmed-first100000-leica-m10.dng", true, 120},
      {"dng/trimmed-canon-eos350d-converted.dng", true, 8},
      {"arw/trimmed-first100000-sony-zv-e10.arw", true, 120},
      {"raf/trimmed-fujifilm-s5pro.raf", true, 160},
      {"x3f/trimmed-sigma-dp2.x3f", true, 8},
      // image data and previews removed: nothing to show
      {"arw/trimmed-sony-a7iii.arw", false, 0},         {"cr2/trimmed-canon-eos350d.cr2", false, 0},
      {"crw/trimmed-canon-eos300d.crw", false, 0},      {"mrw/trimmed-minolta-dimage-a2.mrw", false, 0},
      {"nef/trimmed-nikon-d70.nef", false, 0},          {"x3f/trimmed-sigma-sd10.x3f", false, 0},
  };
  // For the printed summary: an extension counts as decoded as soon as one of its samples gave a
  // picture.
  std::map<QString, bool> byExtension;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszFile);
    const QString path = QString::fromStdString((corpus / c.m_pszFile).string());
    // A sample that is not in the corpus is passed over, while the test of current formats below
    // insists on each of its files.
    if (!QFile::exists(path)) continue;
    const DecodeResult result = DecodeImageFile(path);
    EXPECT_EQ(result.Ok(), c.m_bDecodes) << result.m_strError.toStdString();
    if (c.m_bDecodes && c.m_nWidth) {
      EXPECT_EQ(result.m_image.width(), c.m_nWidth);
    }
    if (!c.m_bDecodes) {
      EXPECT_FALSE(result.m_strError.isEmpty());
    }
    // Upper case, so that names differing only in case share one entry.
    const QString extension = QFileInfo(path).suffix().toUpper();
    // A new key starts as false and a later failure does not clear a success. With both x3f
    // samples present, the DP2 file decodes and the SD10 file does not, and X3F is listed as
    // decoded.
    byExtension[extension] = byExtension[extension] || result.Ok();
  }
  QStringList decoded, not_decoded;
  for (const auto& [extension, ok] : byExtension) (ok ? decoded : not_decoded) << extension;
  std::cout << "[ viewer ] extensions decoded from real samples: " << decoded.join(' ').toStdString()
            << "; samples but no picture: " << not_decoded.join(' ').toStdString() << '\n';
}

// Formats that phones and cameras write today, from real samples: the picture, and its size; the first
// half of each file fails cleanly or shows what it holds, and never takes the viewer down.
TEST(ImageDecoder, DecodesCurrentPhoneAndCameraFormats) {
  KOVRA_REQUIRE_MODERN_CORPUS(corpus);
  struct Case {
    const char* m_pszFile;
    const char* m_pszDecoder;
    // Zero switches the size check off, as in all rows below; the size found is printed instead.
    int m_nWidth;
    int m_nHeight;
  };
  const Case cases[] = {
      {"heic/heic-major-fixture.heic", "libheif", 0, 0},
      {"heic/example-mif1.heic", "libheif", 0, 0},
      {"heic/nokia-C025-mif1.heic", "libheif", 0, 0},
      {"heic/nokia-C045-heix.heic", "libheif", 0, 0},
      {"avif/example.avif", "libheif", 0, 0},
      {"avif/link-u-plum-444-alpha.avif", "libheif", 0, 0},
      {"webp/lossy-vp8.webp", "qt", 0, 0},
      {"webp/lossless-vp8l.webp", "qt", 0, 0},
      {"webp/lossy-alpha-vp8x.webp", "qt", 0, 0},
      {"webp/animated-42-frames.webp", "qt", 0, 0},
      {"jxl/conformance-bicycles.jxl", "libjxl", 0, 0},
      {"jxl/conformance-grayscale-jpeg.jxl", "libjxl", 0, 0},
      {"jxl/conformance-animation-spline.jxl", "libjxl", 0, 0},
      {"jxl/container-jbrd-fixture.jxl", "libjxl", 0, 0},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszFile);
    const QString path = QString::fromStdString((corpus / c.m_pszFile).string());
    ASSERT_TRUE(QFile::exists(path));
    const DecodeResult result = DecodeImageFile(path);
    ASSERT_TRUE(result.Ok()) << result.m_strError.toStdString();
    std::cout << "[ viewer ] " << c.m_pszFile << ": " << result.m_image.width() << " x "
              << result.m_image.height() << " by " << result.m_strDecoder.toStdString() << '\n';
    if (c.m_pszDecoder) EXPECT_EQ(result.m_strDecoder, QLatin1String(c.m_pszDecoder));
    if (c.m_nWidth) EXPECT_EQ(result.m_image.size(), QSize(c.m_nWidth, c.m_nHeight));
    // The third argument limits the longer side: whatever the shape of the picture, neither side
    // may exceed 64 pixels.
    const DecodeResult small = DecodeImageFile(path, {}, 64);
    ASSERT_TRUE(small.Ok());
    EXPECT_LE(std::max(small.m_image.width(), small.m_image.height()), 64);
    QFile whole(path);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // The half keeps the suffix of its source, so it is tried as the same format. Samples with the
    // same suffix overwrite each other's half, which is fine because each is decoded at once.
    const DecodeResult half =
        DecodeImageFile(Write(dir, QStringLiteral("half.") + QFileInfo(path).suffix(), bytes.left(bytes.size() / 2)));
    // Both outcomes are allowed, since half a file may still hold a whole thumbnail or the upper
    // part of the picture; only a failure without a reason is wrong.
    if (!half.Ok()) EXPECT_FALSE(half.m_strError.isEmpty());
  }
}

// Formats that ImageMagick writes, made here by its command-line tool, read back through the layer.
TEST(ImageDecoder, DecodesFormatsWrittenByImageMagick) {
  const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
  if (convert.isEmpty()) GTEST_SKIP() << "ImageMagick's convert not installed; skipping";
  QTemporaryDir dir;
  const QString source = Write(dir, QStringLiteral("source.png"), Encoded(test::Halves(64, 48), "png"));
  struct Case {
    // The part before the colon names the format for convert, the part after it the file.
    const char* m_pszTarget;  // what convert writes
    const char* m_pszName;    // the name the viewer gets
    const char* m_pszDecoder;
  };
  const Case cases[] = {
      {"PSD:a.psd", "a.psd", "magick"},   {"DPX:a.dpx", "a.DPX", "magick"}, {"DDS:a.dds", "a.dds", "magick"},
      {"PICT:a.pic", "a.pic", "magick"},  {"ICO:a.ico", "a.ico", "qt"},     {"MNG:a.mng", "a.mng", "qt"},
      {"JPEG:a.jif", "a.jif", "qt"},      {"TIFF:a.tif", "a.TIF", "qt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszTarget);
    const QString target = QString::fromLatin1(c.m_pszTarget);
    // "DPX:a.dpx" splits into the file a.dpx in the temporary directory and the prefix DPX, which
    // is put back before the full path for the command.
    const QString file = dir.filePath(target.section(':', 1));
    ASSERT_EQ(QProcess::execute(convert, {source, target.section(':', 0, 0) + ':' + file}), 0);
    const QString named = dir.filePath(QString::fromLatin1(c.m_pszName));
    // Matters for the rows with an upper-case extension (a.DPX, a.TIF), which check that the case
    // of the name makes no difference. In the other rows both names are the same and the file
    // stays where it is.
    QFile::rename(file, named);
    const DecodeResult result = DecodeImageFile(named);
    ASSERT_TRUE(result.Ok()) << result.m_strError.toStdString();
    EXPECT_EQ(result.m_image.size(), QSize(64, 48));
    EXPECT_EQ(result.m_strDecoder, QLatin1String(c.m_pszDecoder));
    // Points well inside each half, with thresholds instead of exact colours, because the JPEG row
    // is lossy.
    const QRgb left = result.m_image.pixel(4, 24);
    const QRgb right = result.m_image.pixel(60, 24);
    EXPECT_GT(qRed(left), 200);
    EXPECT_GT(qBlue(right), 200);
  }
}

// The CRC-32 that PNG uses, one bit at a time with the reflected polynomial: it starts with all
// ones and is inverted at the end.
uint32_t Crc32(const QByteArray& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    // The cast keeps a byte from 0x80 up from being sign-extended, which would flip the upper 24
    // bits as well.
    crc ^= uint8_t(ch);
    // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The type of the argument sets the number of bytes: a uint32_t of 1 gives 00 00 00 01 in
// big-endian order and 01 00 00 00 in little-endian order. The wrappers below fix the type, so a
// plain int cannot change the width of a field.
template <typename T>
QByteArray Bytes(T v, bool bigEndian) {
  QByteArray b(int(sizeof(T)), '\0');
  if (bigEndian) qToBigEndian(v, b.data());
  else qToLittleEndian(v, b.data());
  return b;
}
QByteArray Be32(uint32_t v) { return Bytes(v, true); }
QByteArray Le32(uint32_t v) { return Bytes(v, false); }
QByteArray Le16(uint16_t v) { return Bytes(v, false); }

// The length counts only the data, while the CRC covers type and data. With a correct CRC the
// false header is not turned down as mere damage, and the decoder has to deal with the size it
// claims.
QByteArray PngChunk(const QByteArray& type, const QByteArray& data) {
  return Be32(uint32_t(data.size())) + type + data + Be32(Crc32(type + data));
}

// A PNG whose header claims width x height, with one tiny compressed row.
QByteArray HugePng(uint32_t width, uint32_t height) {
  // Eight bits per sample, RGB, then default compression and filter and no interlacing. The length
  // is given because the literal contains zero bytes, at which it would otherwise end.
  QByteArray ihdr = Be32(width) + Be32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
         PngChunk("IDAT", QByteArray("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + PngChunk("IEND", {});
}

// A 14-byte file header and a 40-byte info header, hence the pixel offset 54, for an uncompressed
// 24-bit picture with only 64 bytes of pixels behind it. A negative size goes through uint32_t
// unchanged in its bits, so -5 is stored as FB FF FF FF.
QByteArray HugeBmp(int32_t width, int32_t height) {
  return QByteArray("BM") + Le32(54) + Le32(0) + Le32(54) + Le32(40) + Le32(uint32_t(width)) +
         Le32(uint32_t(height)) + Le16(1) + Le16(24) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) +
         Le32(0) + QByteArray(64, '\x7f');
}

// An RGB file with three 8-bit channels and three empty sections before the pixels. Height comes
// before width in this format. At 30000 x 30000 the raw pixels would take 2.7 billion bytes, but
// only 256 follow.
QByteArray HugePsd(uint32_t width, uint32_t height) {
  QByteArray b("8BPS");
  b += QByteArray("\x00\x01", 2) + QByteArray(6, '\0') + QByteArray("\x00\x03", 2) + Be32(height) + Be32(width) +
       QByteArray("\x00\x08\x00\x03", 4) + Be32(0) + Be32(0) + Be32(0) + QByteArray("\x00\x00", 2) +
       QByteArray(256, '\0');
  return b;
}

// The screen size is stored low byte first. The frame that follows has its own size, 1 x 1 at the
// origin, so a decoder that allocates by frame needs almost nothing while one that trusts the
// screen needs 65535 x 65535 pixels.
QByteArray HugeGif(uint16_t width, uint16_t height) {
  QByteArray b("GIF89a");
  b += QByteArray(1, char(width & 0xFF)) + char(width >> 8) + char(height & 0xFF) + char(height >> 8);
  b += QByteArray("\x80\x00\x00", 3) + QByteArray("\x00\x00\x00\xff\xff\xff", 6);
  b += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 16);
  return b;
}

// An encapsulated PostScript file with a binary header pointing at a TIFF picture of the page.
QByteArray EpsWithTiffPreview(const QByteArray& tiff) {
  const QByteArray postscript("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n");
  // The size of the binary header: 4 bytes of signature, six 32-bit fields and a 16-bit checksum
  // field, 4 + 24 + 2 = 30. The PostScript text follows directly and the TIFF after it, so both
  // offsets must change if the header does.
  const uint32_t psStart = 30;
  const uint32_t tiffStart = psStart + uint32_t(postscript.size());
  return QByteArray("\xC5\xD0\xD3\xC6", 4) + Le32(psStart) + Le32(uint32_t(postscript.size())) + Le32(0) + Le32(0) +
         Le32(tiffStart) + Le32(uint32_t(tiff.size())) + Le16(0xFFFF) + postscript + tiff;
}

// Damaged and hostile files: each fails with a reason (or, for the wrapped preview, shows it) quickly and
// without taking the process down.
TEST(ImageDecoder, DamagedAndHostileFilesFailCleanly) {
  QTemporaryDir dir;
  const QByteArray jpeg = Encoded(test::Halves(64, 48), "jpeg");
  const QByteArray png = Encoded(test::Halves(64, 48), "png");
  const QByteArray tiff = Encoded(test::Halves(64, 48), "tiff");
  QByteArray noise(4096, '\0');
  // Unsigned multiplication wraps round, so this is well defined and gives the same bytes on each
  // run; a failure can be repeated.
  for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  struct Case {
    const char* m_pszName;
    QByteArray m_bytes;
    bool m_bDecodes;
  };
  // The same noise goes in under many extensions, so each name can lead to a different decoder. In
  // loop.dng the directory lies at offset 8 and its entry 0x014A holds 8 again, the directory's
  // own offset. In jpeg-inside.j6i the JPEG begins only after 300 filler bytes, so it has to be
  // searched for.
  const Case cases[] = {
      {"empty.jpg", {}, false},
      {"truncated.jpg", jpeg.left(100), false},
      {"truncated.png", png.left(40), false},
      {"huge.png", HugePng(100000, 100000), false},
      {"wide.png", HugePng(0x7FFFFFFF, 1), false},
      {"huge.bmp", HugeBmp(200000, 200000), false},
      {"negative.bmp", HugeBmp(-5, -5), false},
      {"huge.psd", HugePsd(30000, 30000), false},
      {"huge-screen.gif", HugeGif(65535, 65535), true},  // the 1 x 1 frame is drawn, not the claimed screen
      {"noise.cr2", noise, false},
      {"noise.psd", noise, false},
      {"noise.dds", noise, false},
      {"noise.dcm", noise, false},
      {"noise.wmf", noise, false},
      {"noise.pix", noise, false},
      {"noise.j6i", noise, false},
      {"noise.ani", noise, false},
      {"noise.fli", noise, false},
      {"noise.heic", noise, false},
      {"noise.avif", noise, false},
      {"noise.jxl", noise, false},
      {"noise.webp", noise, false},
      {"noise.cr3", noise, false},
      {"noise.dng", noise, false},
      // a JPEG XL DNG whose SubIFD points back at its own directory: the walk ends
      {"loop.dng", QByteArray("II*\0\x08\0\0\0\x02\0\x03\x01\x03\0\x01\0\0\0\x42\xCD\0\0"
                              "\x4A\x01\x04\0\x01\0\0\0\x08\0\0\0\0\0\0\0", 38), false},
      // never handed to a PostScript interpreter, whatever the name says
      {"page.psd", QByteArray("%!PS-Adobe-3.0\n0 0 moveto showpage\n"), false},
      {"page.eps", QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n"), false},
      {"page-with-preview.eps", EpsWithTiffPreview(tiff), true},
      {"jpeg-inside.j6i", QByteArray(300, '\x11') + jpeg, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszName);
    const DecodeResult result = DecodeImageFile(Write(dir, QString::fromLatin1(c.m_pszName), c.m_bytes));
    EXPECT_EQ(result.Ok(), c.m_bDecodes) << result.m_strError.toStdString();
    if (!c.m_bDecodes) {
      EXPECT_FALSE(result.m_strError.isEmpty());
    }
  }
}

// Builds the RIFF container around an icon made by Qt. The sizes nest: LIST counts from "fram" to
// the end of the icon, RIFF from "ACON" to the end of the file, which is why the parts are built
// from the inside out.
TEST(ImageDecoder, FirstFrameOfAnAnimatedCursor) {
  QTemporaryDir dir;
  QByteArray icon = Encoded(test::Halves(32, 32), "ico");
  ASSERT_FALSE(icon.isEmpty());
  // Byte 2 is the low byte of the type field in an icon file: 1 is an icon, 2 a cursor.
  icon[2] = 2;  // stored as a cursor, as animated cursors do
  QByteArray frames = QByteArray("fram") + QByteArray("icon") + Le32(uint32_t(icon.size())) + icon;
  // The 36 bytes of the animation header are all zero, so the picture has to come from the frame
  // list and not from counts or sizes in this header.
  QByteArray body = QByteArray("ACON") + QByteArray("anih") + Le32(36) + QByteArray(36, '\0') + QByteArray("LIST") +
                    Le32(uint32_t(frames.size())) + frames;
  const DecodeResult result =
      DecodeImageFile(Write(dir, QStringLiteral("busy.ANI"), QByteArray("RIFF") + Le32(uint32_t(body.size())) + body));
  ASSERT_TRUE(result.Ok()) << result.m_strError.toStdString();
  EXPECT_EQ(result.m_image.size(), QSize(32, 32));
}

// A camera RAW without any preview: a DNG of one 16-bit Bayer plane (RGGB), red on the left half and blue
// on the right, with an identity colour matrix.
QByteArray BayerDng(int width, int height) {
  struct Entry {
    uint16_t m_nTag, m_nType;
    uint32_t m_nCount;
    QByteArray m_value;  // 4 bytes inline, or the offset of the data placed after the directory
  };
  // Ten letters and the closing zero. One more padding byte is added when the file is joined,
  // which makes the 12 bytes that matrixAt counts on.
  const QByteArray model("Kovra Test", 11);
  QByteArray matrix;
  // Each number is a fraction of two 32-bit integers. Indices 0, 4 and 8 are the diagonal:
  // 10000/10000 there, 0/10000 elsewhere.
  for (int i = 0; i < 9; ++i) matrix += Le32(i % 4 == 0 ? 10000 : 0) + Le32(10000);
  QByteArray pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int colour = (y % 2) + (x % 2);  // 0 red, 1 green, 2 blue
      const bool left = x < width / 2;
      // Green is always dark. On the left, red gives true == true and so 60000, blue gives false
      // == true and so 3000; on the right the two change places.
      pixels += Le16(colour == 1 ? 3000 : (colour == 0) == left ? 60000 : 3000);
    }
  }
  // The count must equal the number of entries below, because the offsets that follow are worked
  // out from it.
  const uint32_t directory = 8, count = 16;
  // 8 + 2 + 16 * 12 + 4 = 206: the directory with its entry count and the closing offset of the
  // next directory. The matrix then starts at 218 and, being 72 bytes long, puts the pixels at
  // 290.
  const uint32_t modelAt = directory + 2 + count * 12 + 4;
  const uint32_t matrixAt = modelAt + 12;
  const uint32_t pixelsAt = matrixAt + uint32_t(matrix.size());
  // A 16-bit value sits in the first two bytes of the 4-byte value field, and zeros fill the rest.
  const auto u16 = [](uint16_t v) { return Le16(v) + Le16(0); };
  // Sorted by tag, as TIFF requires. Each value is exactly 4 bytes, since a shorter or longer one
  // would shift all entries after it and break the offsets above.
  const Entry entries[] = {
      {254, 4, 1, Le32(0)},           {256, 4, 1, Le32(uint32_t(width))},  {257, 4, 1, Le32(uint32_t(height))},
      {258, 3, 1, u16(16)},           {259, 3, 1, u16(1)},                 {262, 3, 1, u16(32803)},
      {273, 4, 1, Le32(pixelsAt)},    {277, 3, 1, u16(1)},                 {278, 4, 1, Le32(uint32_t(height))},
      {279, 4, 1, Le32(uint32_t(pixels.size()))}, {284, 3, 1, u16(1)},     {33421, 3, 2, Le16(2) + Le16(2)},
      {33422, 1, 4, QByteArray("\x00\x01\x01\x02", 4)},              {50706, 1, 4, QByteArray("\x01\x04\x00\x00", 4)},
      {50708, 2, 11, Le32(modelAt)},  {50721, 10, 9, Le32(matrixAt)},
  };
  QByteArray dng = QByteArray("II*\0", 4) + Le32(directory) + Le16(count);
  for (const Entry& entry : entries) dng += Le16(entry.m_nTag) + Le16(entry.m_nType) + Le32(entry.m_nCount) + entry.m_value;
  // The zero ends the chain of directories; then the data follows in the order in which its
  // offsets were computed.
  return dng + Le32(0) + model + QByteArray(1, '\0') + matrix + pixels;
}

TEST(ImageDecoder, RawWithoutPreviewIsDecodedAtHalfSize) {
  QTemporaryDir dir;
  const DecodeResult result = DecodeImageFile(Write(dir, QStringLiteral("file9.DNG"), BayerDng(64, 48)));
  ASSERT_TRUE(result.Ok()) << result.m_strError.toStdString();
  EXPECT_EQ(result.m_strDecoder, QStringLiteral("libraw"));
  // Each 2 x 2 cell of the colour pattern becomes one pixel, so 64 x 48 gives 32 x 24. The columns
  // 3 and 28 checked below lie in the left and right half of that smaller picture.
  EXPECT_EQ(result.m_image.size(), QSize(32, 24));
  EXPECT_GT(qRed(result.m_image.pixel(3, 12)), 200);
  EXPECT_LT(qBlue(result.m_image.pixel(3, 12)), 120);
  EXPECT_GT(qBlue(result.m_image.pixel(28, 12)), 200);
  EXPECT_LT(qRed(result.m_image.pixel(28, 12)), 120);
}

// A DNG 1.7 as phones write it: a preview in the first directory (JPEG, or JPEG XL), the raw image in a
// SubIFD compressed as JPEG XL.
QByteArray JpegXlDng(const QByteArray& preview, uint16_t previewCompression, const QByteArray& rawData) {
  const auto u16 = [](uint16_t v) { return Le16(v) + Le16(0); };
  // Every value passed in must already be 4 bytes long. The closing zero means that no directory
  // follows, so the second one is reached only through entry 330 of the first.
  const auto directory = [&](uint32_t at, std::vector<std::tuple<uint16_t, uint16_t, QByteArray>> entries) {
    QByteArray out = Le16(uint16_t(entries.size()));
    for (const auto& [tag, type, value] : entries) out += Le16(tag) + Le16(type) + Le32(1) + value;
    Q_UNUSED(at);
    return out + Le32(0);
  };
  // Fixed places with room to spare: the first directory ends at 8 + 2 + 10 * 12 + 4 = 134, the
  // second at 200 + 2 + 8 * 12 + 4 = 302. The padding below only lengthens the data, so a
  // directory that outgrew its room would push everything after it off its stated offset.
  const uint32_t first = 8, second = 200, previewAt = 400, rawAt = previewAt + uint32_t(preview.size());
  QByteArray dng = QByteArray("II*\0", 4) + Le32(first);
  dng += directory(first, {{254, 4, Le32(1)}, {256, 3, u16(640)}, {257, 3, u16(480)}, {259, 3, u16(previewCompression)},
                           {262, 3, u16(6)}, {273, 4, Le32(previewAt)}, {277, 3, u16(3)},
                           {279, 4, Le32(uint32_t(preview.size()))}, {330, 4, Le32(second)},
                           {50706, 1, QByteArray("\x01\x07\x00\x00", 4)}});
  dng = dng.leftJustified(second, '\0');
  dng += directory(second, {{254, 4, Le32(0)}, {256, 3, u16(4032)}, {257, 3, u16(3024)}, {259, 3, u16(52546)},
                            {262, 3, u16(34892)}, {273, 4, Le32(rawAt)}, {277, 3, u16(3)},
                            {279, 4, Le32(uint32_t(rawData.size()))}});
  return dng.leftJustified(previewAt, '\0') + preview + rawData;
}

// LibRaw cannot read JPEG XL image data: the preview is shown, never a blank picture.
TEST(ImageDecoder, DngWithJpegXlDataShowsItsPreview) {
  QTemporaryDir dir;
  const QByteArray jpeg = Encoded(test::Halves(640, 480), "jpeg");
  // Not valid JPEG XL, so a picture can only come from the preview.
  const QByteArray noise(20000, '\x5A');
  struct Case {
    const char* m_pszName;
    QByteArray m_bytes;
  };
  // The compression number must fit the preview: 7 for JPEG, 52546 for JPEG XL. This row needs no
  // corpus; the JPEG XL one is added only when the corpus is there.
  std::vector<Case> cases = {{"jpeg-preview.dng", JpegXlDng(jpeg, 7, noise)}};
  const std::filesystem::path modern = ::kovra::test::ModernCorpusDir();
  if (!modern.empty()) {
    const std::vector<uint8_t> jxl = ::kovra::test::ReadWholeFile(modern / "jxl" / "conformance-bicycles.jxl");
    const QByteArray jxlBytes(reinterpret_cast<const char*>(jxl.data()), qsizetype(jxl.size()));
    cases.push_back({"jxl-preview.dng", JpegXlDng(jxlBytes, 52546, noise)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszName);
    const DecodeResult result = DecodeImageFile(Write(dir, QString::fromLatin1(c.m_pszName), c.m_bytes));
    ASSERT_TRUE(result.Ok()) << result.m_strError.toStdString();
    EXPECT_EQ(result.m_strDecoder, QStringLiteral("dng-preview"));
    EXPECT_GE(result.m_image.width(), 640);
  }
  // Preview gone: a failure with its reason, as for any picture that cannot be shown.
  const DecodeResult none = DecodeImageFile(Write(dir, QStringLiteral("no-preview.dng"), JpegXlDng(noise, 7, noise)));
  // Here noise stands in for the preview as well as for the raw data.
  EXPECT_FALSE(none.Ok());
  EXPECT_FALSE(none.m_strError.isEmpty());
}

// The real CR3 sample had its pictures replaced by placeholders; with a JPEG put back into its PRVW box
// (and the enclosing box sizes mended) it shows that preview.
TEST(ImageDecoder, Cr3ShowsItsPreview) {
  KOVRA_REQUIRE_MODERN_CORPUS(modern);
  const std::vector<uint8_t> raw = ::kovra::test::ReadWholeFile(modern / "cr3" / "canonraw-exiftool.cr3");
  QByteArray cr3(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size()));
  // The 4-byte size comes before the type in a box, so the box starts 4 bytes ahead of its name. A
  // name that is not found gives -5, which the assertion on box catches.
  const qsizetype box = cr3.indexOf("PRVW") - 4;
  const QByteArray placeholder("<Dummy preview image data>");
  const qsizetype data = cr3.indexOf(placeholder, box);
  ASSERT_GT(box, 0);
  // The picture must follow the 24 header bytes at once; the sizes written below rely on this
  // layout.
  ASSERT_EQ(data, box + 24);
  const QByteArray jpeg = Encoded(test::Halves(1620, 1080), "jpeg");
  // The change in length that the enclosing box has to take up.
  const qsizetype grow = jpeg.size() - placeholder.size();
  const auto putBe32 = [&](qsizetype at, uint32_t v) { cr3.replace(at, 4, Be32(v)); };
  const auto be32 = [&](qsizetype at) { return qFromBigEndian<uint32_t>(cr3.constData() + at); };
  // Searching backwards from the PRVW box finds the nearest uuid box before it, taken as the one
  // that encloses it.
  const qsizetype uuid = cr3.lastIndexOf("uuid", box) - 4;
  putBe32(uuid, uint32_t(be32(uuid) + grow));
  putBe32(box, uint32_t(24 + jpeg.size()));
  // The last 4 of the 24 header bytes hold the length of the picture alone, without the header.
  // All three mended fields lie before the picture, so the replacement below does not move them.
  putBe32(box + 20, uint32_t(jpeg.size()));
  cr3.replace(data, placeholder.size(), jpeg);
  QTemporaryDir dir;
  const DecodeResult result = DecodeImageFile(Write(dir, QStringLiteral("IMG_0001.CR3"), cr3));
  ASSERT_TRUE(result.Ok()) << result.m_strError.toStdString();
  EXPECT_EQ(result.m_image.size(), QSize(1620, 1080));
  EXPECT_GT(qRed(result.m_image.pixel(100, 500)), 200);
  EXPECT_GT(qBlue(result.m_image.pixel(1500, 500)), 200);
}

// In these animations the size of a chunk includes its own 6-byte header, so an empty body gives
// 6.
QByteArray Chunk(uint16_t type, const QByteArray& body) { return Le32(uint32_t(body.size() + 6)) + Le16(type) + body; }

// An animation whose first frame is 4 x 2: left half palette colour 1, right half colour 2.
QByteArray Flic(uint16_t type, const QByteArray& frameChunks, uint16_t chunkCount, const QByteArray& prefix = {}) {
  // Total size (left 0), type, one frame, width 4, height 2 and 8 bits per pixel. Width and height
  // thus lie at offsets 8 and 10, where the huge.fli case overwrites them.
  QByteArray header = Le32(0) + Le16(type) + Le16(1) + Le16(4) + Le16(2) + Le16(8);
  header.resize(128, '\0');
  // Only the newer type stores where its first frame starts. With the 16-byte prefix chunk of
  // walk.FLC this is 128 + 16 = 144, so a reader that assumes 128 meets the prefix first.
  if (type == 0xAF12) header.replace(80, 4, Le32(128 + uint32_t(prefix.size())));
  const QByteArray frame = Chunk(0xF1FA, Le16(chunkCount) + QByteArray(8, '\0') + frameChunks);
  return header + prefix + frame;
}

TEST(ImageDecoder, FirstFrameOfFliAndFlcAnimations) {
  QTemporaryDir dir;
  // colour map: skip 1, two colours; 6-bit values in FLI's old chunk, 8-bit in the newer one
  const QByteArray colours64 = Chunk(11, Le16(1) + QByteArray("\x01\x02\x3f\x00\x00\x00\x00\x3f", 8));
  // One packet: skip 1 colour, set 2, then red and blue. Both maps must end in the same pure
  // colours, so the older chunk's 0x3f has to be scaled up to 255.
  const QByteArray colours256 = Chunk(4, Le16(1) + QByteArray("\x01\x02\xff\x00\x00\x00\x00\xff", 8));
  // run-length lines: 2 x colour 1, then literal colour 2, 2
  const QByteArray line = QByteArray("\x02\x02\x01\xfe\x02\x02", 6);
  // In each line the first byte is the number of packets. 02 01 repeats colour 1 twice; fe is -2
  // as a signed byte and means that two literal pixels follow.
  const QByteArray runs = Chunk(15, line + line);
  const QByteArray raw = Chunk(16, QByteArray("\x01\x01\x02\x02\x01\x01\x02\x02", 8));
  // The sound file from which cut.fli and header-only.flc are cut.
  const QByteArray fli = Flic(0xAF11, colours64 + runs, 2);
  struct Case {
    const char* m_pszName;
    QByteArray m_bytes;
    bool m_bDecodes;
  };
  // Each line takes 6 bytes, so cutting 5 leaves only the packet count of the second row; the
  // checks below look at row 0, which is whole. In lying-size.fli the frame, which starts at 128,
  // claims 0x7FFFFFFF bytes and must still be read within the real end of the file.
  const Case cases[] = {
      {"walk.fli", fli, true},
      {"walk.FLC", Flic(0xAF12, colours256 + raw, 2, Chunk(0xF100, QByteArray(10, '\0'))), true},
      {"cut.fli", fli.left(fli.size() - 5), true},  // the last line is cut short: drawn as far as it goes
      {"header-only.flc", fli.left(128), false},
      {"huge.fli", Flic(0xAF11, colours64, 1).replace(8, 4, Le16(60000) + Le16(60000)), false},
      {"lying-size.fli", Flic(0xAF11, colours64 + runs, 2).replace(128, 4, Le32(0x7FFFFFFF)), true},
      {"no-frame.flc", Flic(0xAF12, {}, 0).left(128) + Chunk(0xF100, QByteArray(4, '\0')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszName);
    const DecodeResult result = DecodeImageFile(Write(dir, QString::fromLatin1(c.m_pszName), c.m_bytes));
    ASSERT_EQ(result.Ok(), c.m_bDecodes) << result.m_strError.toStdString();
    if (!c.m_bDecodes) continue;
    EXPECT_EQ(result.m_image.size(), QSize(4, 2));
    // Exact colours, unlike the tests above, since palette pictures lose nothing.
    EXPECT_EQ(QColor(result.m_image.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(result.m_image.pixel(3, 0)), QColor(Qt::blue));
  }
}

}  // namespace
}  // namespace kovra::viewer
