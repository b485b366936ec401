// A file whose header survived while newer files were written over the rest of it: its stated length
// must not hide them, and its own embedded data (a RAW's preview) must not become a find of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/bytes/Endian.h"
#include "tests/scanners/image/ImageTestSupport.h"
#include "tests/support/CarveHarness.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

// A small JFIF: SOI, APP0, SOS, `dataBytes` of entropy-coded filler, EOI.
std::vector<uint8_t> SmallJpeg(size_t dataBytes) {
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x20, 0x20, 0xFF, 0xDA, 0x00, 0x02};
  for (size_t i = 0; i < dataBytes; ++i) j.push_back(uint8_t(0x11 + i % 7));
  j.push_back(0xFF);
  j.push_back(0xD9);
  return j;
}

// A little-endian TIFF with Make "NIKON CORPORATION": an optional JPEG preview (JPEGInterchangeFormat and
// its length) and one raw strip.
std::vector<uint8_t> Raw(uint32_t previewAt, uint32_t previewLength, uint32_t stripAt, uint32_t stripLength) {
  FileBytes f;
  f.m_nFill = 0x6B;
  f.Text(0, "II").U16(2, 42).U32(4, 8);
  const uint16_t entries[][2] = {{271, 2}, {273, 4}, {279, 4}, {513, 4}, {514, 4}};
  const uint32_t values[] = {200, stripAt, stripLength, previewAt, previewLength};
  const uint32_t counts[] = {18, 1, 1, 1, 1};
  const size_t n = previewAt ? 5 : 3;
  f.U16(8, uint16_t(n));
  for (size_t k = 0; k < n; ++k)
    f.U16(10 + 12 * k, entries[k][0]).U16(12 + 12 * k, entries[k][1]).U32(14 + 12 * k, counts[k]).U32(18 + 12 * k, values[k]);
  f.U32(10 + 12 * n, 0);
  f.Text(200, std::string("NIKON CORPORATION\0", 18));
  if (previewAt) {
    const auto preview = SmallJpeg(previewLength - 14);
    for (size_t i = 0; i < preview.size(); ++i) f.U8(previewAt + i, preview[i]);
  }
  return f.Size(stripAt).m_b;  // the raw data itself is left to what the medium holds there
}

TEST(WrittenOver, PhotosWrittenOverAnOldRawAreFoundAndTheRawEndsBeforeThem) {
  // The RAW at sector 10 claims 200 KB; two photos were written over it at sectors 30 and 100.
  const auto raw = Raw(0, 0, 4096, 200000);
  const auto first = SmallJpeg(5000), second = SmallJpeg(20000);
  auto r = Carve(MediumBuilder(600, 4).Place(10, raw).Place(30, first).Place(100, second).Bytes(), {"NEF", "JPG"});
  ASSERT_NE(r.At(10), nullptr);
  EXPECT_EQ(r.At(10)->m_strExtension, "NEF");
  EXPECT_EQ(r.At(10)->m_nSize, 20u * 512) << "the RAW ends where the first newer photo begins";
  ASSERT_NE(r.At(30), nullptr);
  EXPECT_EQ(r.At(30)->m_nSize, first.size());
  ASSERT_NE(r.At(100), nullptr);
  EXPECT_EQ(r.At(100)->m_nSize, second.size());
  EXPECT_EQ(r.m_finds.size(), 3u);

  // A real trimmed RAW (its raw data cut away) followed directly by a real camera photo.
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto arw = ReadWholeFile(corpus / "arw/trimmed-first100000-sony-zv-e10.arw");
  const auto photo = ReadWholeFile(corpus / "jpg/exiforg-canon-ixus.jpg");
  ASSERT_FALSE(arw.empty());
  ASSERT_FALSE(photo.empty());
  const uint64_t photoAt = 10 + (arw.size() + 511) / 512;
  auto real = Carve(MediumBuilder(4000, 6).Place(10, arw).Place(photoAt, photo).Bytes(), {"ARW", "JPG"});
  ASSERT_NE(real.At(10), nullptr);
  EXPECT_EQ(real.At(10)->m_nEnd, photoAt - 1);
  ASSERT_NE(real.At(photoAt), nullptr);
  EXPECT_EQ(real.At(photoAt)->m_nSize, photo.size());
}

TEST(WrittenOver, APhotoBeginningInsideAValueItCannotFitInIsNewer) {
  // A real trimmed ARW whose maker note states 37725 bytes from offset 5162: a photo written right after
  // the surviving 8 KB begins inside that value but runs far past it, so the value cannot hold it.
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto arw = ReadWholeFile(corpus / "arw/trimmed-sony-a7iii.arw");
  const auto photo = ReadWholeFile(corpus / "jpg/exiforg-nikon-e950.jpg");
  ASSERT_EQ(arw.size(), 8255u);
  ASSERT_FALSE(photo.empty());
  auto r = Carve(MediumBuilder(1000, 4).Place(10, arw).Place(27, photo).Bytes(), {"ARW", "JPG"});
  ASSERT_NE(r.At(10), nullptr);
  EXPECT_EQ(r.At(10)->m_nSize, 17u * 512);
  ASSERT_NE(r.At(27), nullptr);
  EXPECT_EQ(r.At(27)->m_nSize, photo.size());

  // The maker note is an IFD whose values lie back to back up to 42810: each value is a range of its own.
  // A 2829-byte archive at 16384 begins inside the 1000-byte value at 16334 and runs past it, so it is
  // newer; a 1358-byte video at 20992 lies wholly inside the 12288-byte value at 20954 but comes after the
  // archive. Both are found whole, and the ARW ends where the archive begins.
  const auto zip = ReadWholeFile(corpus / "zip/winzip-aes256.zip");
  const auto flv = ReadWholeFile(corpus / "flv/exiftool-vp6-mp3.flv");
  ASSERT_EQ(zip.size(), 2829u);
  ASSERT_EQ(flv.size(), 1358u);
  auto card = Carve(MediumBuilder(1000, 4).Place(10, arw).Place(42, zip).Place(51, flv).Bytes(), {"ARW", "ZIP", "FLV"});
  ASSERT_NE(card.At(10), nullptr);
  EXPECT_EQ(card.At(10)->m_nEnd, 41u);
  ASSERT_NE(card.At(42), nullptr);
  EXPECT_EQ(card.At(42)->m_nSize, zip.size());
  ASSERT_NE(card.At(51), nullptr);
  EXPECT_EQ(card.At(51)->m_nSize, flv.size());

  // A photo at sector 24 of the ARW begins inside the 400-byte value at 11950, which reaches only 62 bytes
  // into that sector: it is newer too.
  auto reaching = Carve(MediumBuilder(1000, 4).Place(10, arw).Place(34, photo).Bytes(), {"ARW", "JPG"});
  ASSERT_NE(reaching.At(10), nullptr);
  EXPECT_EQ(reaching.At(10)->m_nEnd, 33u);
  ASSERT_NE(reaching.At(34), nullptr);
  EXPECT_EQ(reaching.At(34)->m_nSize, photo.size());

  // What one value can hold stays the note's own, as an embedded preview would: a small JPEG inside the
  // 12288-byte value at 20954 is no find, and the ARW runs on past it.
  const auto inside = SmallJpeg(5000);
  auto held = Carve(MediumBuilder(2000, 4).Place(10, arw).Place(52, inside).Bytes(), {"ARW", "JPG"});
  EXPECT_EQ(held.At(52), nullptr);
  ASSERT_NE(held.At(10), nullptr);
  EXPECT_GT(held.At(10)->m_nEnd, 52u + 10);
}

TEST(WrittenOver, AHeaderOnlyRawOnACameraCardDoesNotHideTheMovieAfterIt) {
  // The shared card: a header-only ARW at sector 1240 whose preview pair claims 527,447 bytes, and a movie
  // 24 sectors after it. Only the first 4 MiB of the card are carved.
  const std::filesystem::path gz = std::filesystem::path(KOVRA_SOURCE_DIR) / ".." / "shared" / "repro" /
                                   "lost-arw-swallows-mp4.img.gz";
  if (!std::filesystem::exists(gz)) GTEST_SKIP() << "../shared/repro/lost-arw-swallows-mp4.img.gz not found; skipping";
  std::vector<uint8_t> card(4 << 20);
  FILE* in = popen(("gzip -dc '" + gz.string() + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(in, nullptr);
  size_t got = 0;
  while (got < card.size()) {
    const size_t n = std::fread(card.data() + got, 1, card.size() - got, in);
    if (n == 0) break;
    got += n;
  }
  pclose(in);
  ASSERT_EQ(got, card.size());
  auto r = Carve(card, {"all"});
  ASSERT_NE(r.At(1240), nullptr);
  EXPECT_EQ(r.At(1240)->m_strExtension, "arw");
  EXPECT_EQ(r.At(1240)->m_nEnd, 1263u);
  ASSERT_NE(r.At(1264), nullptr);
  EXPECT_EQ(r.At(1264)->m_strExtension, "mp4");
  EXPECT_EQ(r.At(1264)->m_nSize, 267468u);
}

TEST(WrittenOver, ARawsOwnPreviewIsNoFileOfItsOwn) {
  // A sector-aligned JPEG preview at 4096 and the raw strip after it: one find, the whole RAW.
  const auto raw = Raw(4096, 3000, 8192, 20000);
  auto r = Carve(MediumBuilder(200, 8).Place(10, raw).Bytes(), {"NEF", "JPG"});
  ASSERT_EQ(r.m_finds.size(), 1u);
  EXPECT_EQ(r.m_finds[0].m_nStart, 10u);
  EXPECT_EQ(r.m_finds[0].m_nSize, 28192u);

  // An archive written where the preview was: no JPEG begins there, so it is newer and the RAW ends at it.
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto zip = ReadWholeFile(corpus / "zip/winzip-aes256.zip");
  ASSERT_EQ(zip.size(), 2829u);
  auto over = Carve(MediumBuilder(200, 8).Place(10, raw).Place(18, zip).Bytes(), {"NEF", "ZIP"});
  ASSERT_NE(over.At(10), nullptr);
  EXPECT_EQ(over.At(10)->m_nEnd, 17u);
  ASSERT_NE(over.At(18), nullptr);
  EXPECT_EQ(over.At(18)->m_nSize, zip.size());
}

TEST(WrittenOver, FilesWrittenOverTheRestOfAnyStatedLengthFileAreFound) {
  // The first half of a real file whose length its header states (or whose end another file's end marker
  // would give), followed at the next sector by a real camera photo written over the rest of it.
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto photo = ReadWholeFile(corpus / "jpg/exiforg-canon-ixus.jpg");
  ASSERT_FALSE(photo.empty());
  const struct {
    const char* sample;
    const char* label;
  } cases[] = {
      {"wav/pcm16-stereo.wav", "WAV"},          {"asf/wmav2-msmpeg4v3.asf", "ASF"},
      {"bmp/bmpsuite-rgb24.bmp", "BMP"},        {"png/imageready-test-card.png", "PNG"},
      {"3gp/h263-amr-3gp4.3gp", "MOV"},         {"swf/flash8-cws-hre.swf", "SWF"},
      // The allocation table or the pages that survived, or a block walk that runs on through the photo.
      {"vsd/visio2010-simplemacro.vsd", "VSD"},
      {"ogg/vorbis.ogg", "OGG"},                {"gif/gif87a-test-colors.gif", "GIF"},
      {"mp4/imovie-h264-aac.mp4", "MOV"},  // its movie box survives, before the media data
      {"mp4/imovie-h264-aac.mp4", "M4V"},       {"3gp/h263-amr-3gp4.3gp", "3GP"},
      {"jpg/exiforg-kodak-dc240.jpg", "JPG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sample);
    auto whole = ReadWholeFile(corpus / c.sample);
    ASSERT_FALSE(whole.empty());
    const std::vector<uint8_t> half(whole.begin(), whole.begin() + whole.size() / 2);
    const uint64_t photoAt = 10 + (half.size() + 511) / 512;
    // A second copy of the whole photo further on gives a PNG's end search an end marker to run to.
    auto bytes = MediumBuilder(photoAt + 2000, 3).Place(10, half).Place(photoAt, photo).Place(photoAt + 600, whole).Bytes();
    auto r = Carve(bytes, {c.label, "JPG"});
    ASSERT_NE(r.At(10), nullptr);
    EXPECT_LT(r.At(10)->m_nEnd, photoAt) << "the old file ends before the newer photo";
    ASSERT_NE(r.At(photoAt), nullptr);
    EXPECT_EQ(r.At(photoAt)->m_nSize, photo.size());
    ASSERT_NE(r.At(photoAt + 600), nullptr) << "the whole file is measured as before";
    EXPECT_EQ(r.At(photoAt + 600)->m_nSize, whole.size());
  }
}

// A QuickTime movie that begins with its media data, with `by` more bytes at the start of that data: the
// "mdat" box grows and every chunk offset of the "stco" tables in the movie box after it moves on.
std::vector<uint8_t> WithMediaDataMoved(std::vector<uint8_t> movie, uint32_t by) {
  auto be32 = [&movie](size_t at) { return LoadBE32(movie.data() + at); };
  auto put32 = [&movie](size_t at, uint32_t v) { StoreBE32(movie.data() + at, v); };
  const uint32_t mediaBytes = be32(0);
  for (size_t at = mediaBytes; at + 16 <= movie.size(); ++at) {
    if (std::memcmp(movie.data() + at, "stco", 4) != 0) continue;
    for (uint32_t k = 0, n = be32(at + 8); k < n; ++k) put32(at + 12 + 4 * k, be32(at + 12 + 4 * k) + by);
  }
  put32(0, mediaBytes + by);
  movie.insert(movie.begin() + 8, by, 0);
  return movie;
}

TEST(WrittenOver, AMoviesSamplesAreItsOwnAndAPhotoInsideOneIsNewer) {
  // A real Motion-JPEG movie (media data first, movie box at the end) moved so that frames 0, 5 and 10
  // begin sectors 9, 481 and 957 of the file; those three frames are swapped for JFIF pictures of the same
  // size, which the JPEG scanner takes on their own.
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto original = ReadWholeFile(corpus / "mov/mjpeg-mdat-first.mov");
  const auto photo = ReadWholeFile(corpus / "jpg/exiforg-canon-ixus.jpg");
  ASSERT_EQ(original.size(), 732734u);
  ASSERT_FALSE(photo.empty());
  auto movie = WithMediaDataMoved(original, 96);
  const struct {
    uint64_t sector, size;
  } frames[] = {{9, 47680}, {481, 47536}, {957, 48176}};
  for (const auto& f : frames) {
    const auto jfif = SmallJpeg(f.size - 14);
    ASSERT_EQ(movie[f.sector * 512], 0xFF);
    std::copy(jfif.begin(), jfif.end(), movie.begin() + f.sector * 512);
  }
  auto alone = Carve(MediumBuilder(1600, 11).Place(10, movie).Bytes(), {"JPG"});
  for (const auto& f : frames) EXPECT_NE(alone.At(10 + f.sector), nullptr) << "frame at sector " << f.sector;

  // With movies selected too, the frames that begin sectors are the movie's own samples: one find.
  auto whole = Carve(MediumBuilder(1600, 11).Place(10, movie).Bytes(), {"MOV", "JPG"});
  ASSERT_EQ(whole.m_finds.size(), 1u);
  EXPECT_EQ(whole.m_finds[0].m_nStart, 10u);
  EXPECT_EQ(whole.m_finds[0].m_nSize, movie.size());

  // A photo written over the middle of frame 10 (sector 1000 of the file, no sample starts there), the
  // movie box still at the end: the photo is found whole and the movie ends before it.
  auto over = Carve(MediumBuilder(1600, 11).Place(10, movie).Place(1010, photo).Bytes(), {"MOV", "JPG"});
  ASSERT_NE(over.At(10), nullptr);
  EXPECT_EQ(over.At(10)->m_nEnd, 1009u);
  ASSERT_NE(over.At(1010), nullptr);
  EXPECT_EQ(over.At(1010)->m_nSize, photo.size());
  for (const auto& f : frames) EXPECT_EQ(over.At(10 + f.sector), nullptr) << "frame at sector " << f.sector;
}

TEST(WrittenOver, ASmallFileWrittenWhollyInsideADamagedFindIsFound) {
  // The first half of a real file followed by a small archive that ends well inside what the old file's
  // measure covers, and a whole photo further on (an end marker for a search to run to). Bytes the old
  // format cannot hold (a failed page checksum, a byte where a GIF block must begin, GIF image data out of
  // step with its sub-block length, a marker inside a photo's compressed data) show where it stopped
  // being itself.
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto photo = ReadWholeFile(corpus / "jpg/exiforg-canon-ixus.jpg");
  ASSERT_FALSE(photo.empty());
  const struct {
    const char* sample;
    const char* label;
    const char* archive;
    const char* archiveLabel;
  } cases[] = {{"ogg/vorbis.ogg", "OGG", "zip/macos-made.zip", "ZIP"},
               {"gif/gif87a-test-colors.gif", "GIF", "zip/macos-made.zip", "ZIP"},
               {"gif/gif87a-test-colors.gif", "GIF", "rar/rar5-compressed.rar", "RAR"},
               {"jpg/exiforg-kodak-dc240.jpg", "JPG", "zip/macos-made.zip", "ZIP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " then " + c.archive);
    const auto whole = ReadWholeFile(corpus / c.sample);
    const auto archive = ReadWholeFile(corpus / c.archive);
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(archive.empty());
    const std::vector<uint8_t> half(whole.begin(), whole.begin() + whole.size() / 2);
    const uint64_t at = 10 + (half.size() + 511) / 512;
    // Old bytes before the archive, empty space after it: a block walk that runs on into the archive ends
    // in the empty space.
    auto medium = MediumBuilder(at + 1000, 2).Zero(at, 100).Place(10, half).Place(at, archive);
    auto r = Carve(medium.Place(at + 200, photo).Bytes(), {c.label, c.archiveLabel, "JPG"});
    ASSERT_NE(r.At(10), nullptr);
    EXPECT_LT(r.At(10)->m_nEnd, at) << "the old file ends before the archive";
    ASSERT_NE(r.At(at), nullptr);
    EXPECT_EQ(r.At(at)->m_nSize, archive.size());
  }
}

TEST(WrittenOver, AFileRightAfterAOneSectorFindIsFound) {
  // A 336-byte RAR archive and, in the very next sector, a PNG.
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto rar = ReadWholeFile(corpus / "rar/rar29-unix.rar");
  const auto png = ReadWholeFile(corpus / "png/imageready-test-card.png");
  ASSERT_EQ(rar.size(), 336u);
  auto r = Carve(MediumBuilder(400, 9).Place(10, rar).Place(11, png).Bytes(), {"RAR", "PNG"});
  ASSERT_NE(r.At(10), nullptr);
  EXPECT_EQ(r.At(10)->m_nSize, 336u);
  ASSERT_NE(r.At(11), nullptr);
  EXPECT_EQ(r.At(11)->m_nSize, png.size());
}

// A one-page document whose only picture is `jpeg` in a DCTDecode stream, its data padded to begin a
// sector; `pictureAt` gets that offset.
std::vector<uint8_t> PictureDocument(const std::vector<uint8_t>& jpeg, size_t& pictureAt) {
  std::string d = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(d.size());
    d += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 480] /Resources << /XObject << /Im0 5 0 R >> >> "
         "/Contents 4 0 R >>");
  const std::string content = "q 640 0 0 480 0 0 cm /Im0 Do Q";
  object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const std::string head = "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 640 /Height 480 /ColorSpace /DeviceRGB "
                           "/BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) + " >>\nstream\r\n";
  const size_t pad = (2 * 512 - (d.size() + head.size() + 2) % 512) % 512;
  d += "%" + std::string(pad, 'p') + "\n";
  offsets.push_back(d.size());
  d += head;
  pictureAt = d.size();
  d.append(jpeg.begin(), jpeg.end());
  d += "\r\nendstream\nendobj\n";
  const size_t table = d.size();
  char entry[32];
  d += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
    d += entry;
  }
  d += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
  return {d.begin(), d.end()};
}

TEST(WrittenOver, FilesWrittenOverTheRestOfAPdfAreFound) {
  // The first half of each real document, a real photo written over the rest of it, and further on the
  // whole document, whose table and end marker the search for the half's own would otherwise run to.
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto photo = ReadWholeFile(corpus / "jpg/exiforg-canon-ixus.jpg");
  ASSERT_FALSE(photo.empty());
  for (const char* sample : {"distiller-linearized-xrefstream.pdf", "google-docs-skia.pdf", "illustrator-linearized.pdf",
                             "libreoffice-encrypted.pdf", "libreoffice64-xreftable.pdf", "microsoft-print-to-pdf.pdf",
                             "pdftex-several-eof-markers.pdf", "pdftex-xrefstream.pdf"}) {
    SCOPED_TRACE(sample);
    const auto whole = ReadWholeFile(corpus / "pdf" / sample);
    ASSERT_FALSE(whole.empty());
    const std::vector<uint8_t> half(whole.begin(), whole.begin() + whole.size() / 2);
    const uint64_t photoAt = 10 + (half.size() + 511) / 512, wholeAt = photoAt + 600;
    auto r = Carve(MediumBuilder(wholeAt + 1000, 5).Place(10, half).Place(photoAt, photo).Place(wholeAt, whole).Bytes(),
                   {"PDF", "JPG"});
    if (r.At(10)) EXPECT_LT(r.At(10)->m_nEnd, photoAt) << "the half document ends before the newer photo";
    EXPECT_TRUE(r.At(photoAt) && r.At(photoAt)->m_nSize == photo.size()) << "the newer photo, whole";
    EXPECT_TRUE(r.At(wholeAt) && r.At(wholeAt)->m_nSize == whole.size()) << "the whole document, measured as before";
  }
}

TEST(WrittenOver, APdfsOwnPictureIsNoFileOfItsOwn) {
  // A document whose embedded camera photo begins a sector: whole, it is one find. Cut after the picture
  // and followed by a newer photo (and a whole copy further on), it ends before the newer photo, its own
  // picture still inside it.
  KOVRA_REQUIRE_CORPUS(corpus);
  const auto picture = ReadWholeFile(corpus / "jpg/exiforg-nikon-e950.jpg");
  const auto photo = ReadWholeFile(corpus / "jpg/exiforg-canon-ixus.jpg");
  ASSERT_FALSE(picture.empty());
  ASSERT_FALSE(photo.empty());
  size_t pictureAt = 0;
  const auto doc = PictureDocument(picture, pictureAt);
  ASSERT_EQ(pictureAt % 512, 0u);

  auto sound = Carve(MediumBuilder(1000, 6).Place(10, doc).Bytes(), {"PDF", "JPG"});
  ASSERT_EQ(sound.m_finds.size(), 1u);
  EXPECT_EQ(sound.m_finds[0].m_nStart, 10u);
  EXPECT_EQ(sound.m_finds[0].m_nSize, doc.size());

  const std::vector<uint8_t> cut(doc.begin(), doc.begin() + pictureAt + picture.size());
  const uint64_t photoAt = 10 + (cut.size() + 511) / 512, wholeAt = photoAt + 600;
  auto r = Carve(MediumBuilder(wholeAt + 1000, 7).Place(10, cut).Place(photoAt, photo).Place(wholeAt, doc).Bytes(),
                 {"PDF", "JPG"});
  ASSERT_NE(r.At(10), nullptr);
  EXPECT_EQ(r.At(10)->m_nEnd, photoAt - 1) << "the picture stays inside; the document ends at the newer photo";
  EXPECT_EQ(r.At(10 + pictureAt / 512), nullptr);
  ASSERT_NE(r.At(photoAt), nullptr);
  EXPECT_EQ(r.At(photoAt)->m_nSize, photo.size());
  ASSERT_NE(r.At(wholeAt), nullptr);
  EXPECT_EQ(r.At(wholeAt)->m_nSize, doc.size());
  EXPECT_EQ(r.m_finds.size(), 3u);
}

}  // namespace
}  // namespace kovra::test
