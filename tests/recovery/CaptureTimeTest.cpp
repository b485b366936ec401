// Capture times from a carved file's own metadata (EXIF in JPEG and TIFF-family raw files, the movie
// header of MP4/QuickTime), and the times recovered files and folders are given.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "recovery/CaptureTime.h"
#include "recovery/RecoverTree.h"
#include "recovery/ResultWriter.h"
#include "scanners/FormatCatalogue.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempFiles.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

std::optional<int64_t> TimeOf(const Bytes& b, ECaptureTime reader = ECaptureTime::Exif) {
  const ByteReader read = [&b](uint64_t offset, void* buffer, size_t n) -> size_t {
    if (offset >= b.size()) return 0;
    const size_t got = std::min<size_t>(n, b.size() - offset);
    std::memcpy(buffer, b.data() + offset, got);
    return got;
  };
  return CaptureTimeOf(reader, read, b.size());
}

// "YYYY-MM-DD HH:MM:SS" of `t` in local time, the way a camera's clock showed it (or in UTC).
std::string Local(std::optional<int64_t> t, bool utc = false) {
  if (!t) return "none";
  const std::time_t tt = std::time_t(*t);
  std::tm tm{};
  if (utc) gmtime_r(&tt, &tm);
  else localtime_r(&tt, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

void Put16(Bytes& b, size_t at, uint16_t v, bool little) {
  b[at] = char(little ? v : v >> 8);
  b[at + 1] = char(little ? v >> 8 : v);
}
void Put32(Bytes& b, size_t at, uint32_t v, bool little) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (little ? 8 * i : 8 * (3 - i)));
}

// A TIFF structure: IFD0 with one entry (the Exif IFD pointer), the Exif IFD with DateTimeOriginal.
Bytes Tiff(bool little, const std::string& date, uint32_t exifPointer = 26, uint16_t mark = 42) {
  Bytes b(26 + 18 + 20, '\0');
  b[0] = b[1] = little ? 'I' : 'M';
  Put16(b, 2, mark, little);
  Put32(b, 4, 8, little);
  Put16(b, 8, 1, little);  // IFD0: one entry
  Put16(b, 10, 0x8769, little);
  Put16(b, 12, 4, little);
  Put32(b, 14, 1, little);
  Put32(b, 18, exifPointer, little);
  Put16(b, 26, 1, little);  // Exif IFD: one entry
  Put16(b, 28, 0x9003, little);
  Put16(b, 30, 2, little);
  Put32(b, 32, 20, little);
  Put32(b, 36, 44, little);
  b.replace(44, date.size(), date);
  return b;
}

Bytes Jpeg(const Bytes& tiff) {
  Bytes app1 = "Exif" + Bytes(2, '\0') + tiff;
  Bytes b = "\xFF\xD8\xFF\xE0" + Bytes("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16);
  b += "\xFF\xE1";
  b += char((app1.size() + 2) >> 8);
  b += char((app1.size() + 2) & 0xFF);
  b += app1 + "\xFF\xDA" + Bytes("\x00\x02", 2) + Bytes(300, '\x11') + "\xFF\xD9";
  return b;
}

Bytes Box(const char* type, const Bytes& body) {
  Bytes b(8, '\0');
  Put32(b, 0, uint32_t(body.size() + 8), false);
  b.replace(4, 4, type);
  return b + body;
}

// A movie whose header says it was made at `created` seconds after 1904-01-01.
Bytes Movie(uint64_t created, int version, bool mdatFirst) {
  Bytes mvhd(version == 1 ? 112 : 100, '\0');
  mvhd[0] = char(version);
  if (version == 1) {
    Put32(mvhd, 4, uint32_t(created >> 32), false);
    Put32(mvhd, 8, uint32_t(created), false);
  } else {
    Put32(mvhd, 4, uint32_t(created), false);
  }
  const Bytes moov = Box("moov", Box("mvhd", mvhd));
  const Bytes mdat = Box("mdat", Bytes(1000, '\x22'));
  const Bytes ftyp = Box("ftyp", "isom" + Bytes(4, '\0') + "isommp41");
  return mdatFirst ? mdat + moov : ftyp + mdat + moov;
}

constexpr uint64_t k2015 = 3522427445;  // 2015-08-15 13:24:05 UTC, after 1904

TEST(CaptureTime, ReadsExifAndMovieHeaders) {
  const std::string date = "2019:05:04 12:34:56";
  struct Case {
    const char* m_pszWhat;
    Bytes m_bytes;
    std::string m_strLocal;  // expected, local time; "none" for no time
  };
  const std::vector<Case> cases = {
      {"JPEG, little-endian EXIF", Jpeg(Tiff(true, date)), "2019-05-04 12:34:56"},
      {"JPEG, big-endian EXIF", Jpeg(Tiff(false, date)), "2019-05-04 12:34:56"},
      {"TIFF-family raw", Tiff(true, date) + Bytes(100, '\0'), "2019-05-04 12:34:56"},
      {"ORF mark", Tiff(true, date, 26, 0x4F52), "2019-05-04 12:34:56"},
      {"JPEG without EXIF", Jpeg(Bytes()).substr(0, 20) + Bytes(100, '\0'), "none"},
      {"Exif pointer past the end", Jpeg(Tiff(true, date, 0xFFFFFFF0)), "none"},
      {"unset camera clock", Jpeg(Tiff(true, "0000:00:00 00:00:00")), "none"},
      {"no such day", Jpeg(Tiff(true, "2019:02:30 10:00:00")), "none"},
      {"damaged date text", Jpeg(Tiff(true, "2019:0x:04 12:34:56")), "none"},
      {"cut off inside the EXIF", Jpeg(Tiff(true, date)).substr(0, 60), "none"},
      {"random bytes", Bytes(200, '\x5A'), "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(Local(TimeOf(c.m_bytes)), c.m_strLocal) << c.m_pszWhat;

  // Movie times are UTC.
  constexpr ECaptureTime iso = ECaptureTime::IsoMedia;
  EXPECT_EQ(TimeOf(Movie(k2015, 0, false), iso), int64_t(k2015) - 2082844800);
  EXPECT_EQ(TimeOf(Movie(k2015, 1, false), iso), int64_t(k2015) - 2082844800);
  EXPECT_EQ(TimeOf(Movie(k2015, 0, true), iso), int64_t(k2015) - 2082844800);  // QuickTime: mdat first, no ftyp
  EXPECT_EQ(TimeOf(Movie(0, 0, false), iso), std::nullopt);                    // not set
  Bytes lying = Movie(k2015, 0, false);
  Put32(lying, 0, 0xFFFFFFF0, false);  // a box longer than the file
  EXPECT_EQ(TimeOf(lying, iso), std::nullopt);
  // Each reader reads its own kind only; a row without one reads nothing.
  EXPECT_EQ(TimeOf(Movie(k2015, 0, false)), std::nullopt);
  EXPECT_EQ(TimeOf(Jpeg(Tiff(true, date)), iso), std::nullopt);
  EXPECT_EQ(TimeOf(Jpeg(Tiff(true, date)), ECaptureTime::None), std::nullopt);
}

// Photos and movies from real cameras; the times are the ones other tools show for them (camera clocks
// in local time, movie headers in UTC).
TEST(CaptureTime, RealCameraFiles) {
  const fs::path corpus = fs::path(KOVRA_SOURCE_DIR) / "../shared/corpus";
  if (!fs::exists(corpus / "MANIFEST.tsv")) GTEST_SKIP() << "sample corpus ../shared/corpus not present; skipping";
  struct Case {
    const char* m_pszFile;
    const char* m_pszTime;
    bool m_bUtc;
  };
  const Case cases[] = {
      {"jpg/exiforg-canon-ixus.jpg", "2001-06-09 15:17:32", false},
      {"jpg/exiforg-nikon-e950.jpg", "2001-04-06 11:51:40", false},
      {"cr2/trimmed-canon-eos350d.cr2", "2005-08-03 18:59:18", false},
      {"arw/trimmed-sony-a7iii.arw", "2024-09-14 13:54:44", false},
      {"rw2/trimmed-panasonic-lx3.rw2", "2008-08-06 15:21:56", false},
      {"mp4/imovie-h264-aac.mp4", "2015-09-17 16:26:22", true},
      {"mov/mjpeg-mdat-first.mov", "2008-09-04 11:28:54", true},
  };
  int checked = 0;
  for (const Case& c : cases) {
    const fs::path file = corpus / c.m_pszFile;
    if (!fs::exists(file)) continue;
    ++checked;
    const ECaptureTime reader = CaptureTimeOfExtension(file.extension().string().substr(1));
    EXPECT_EQ(Local(CaptureTimeOfFile(reader, file.c_str()), c.m_bUtc), c.m_pszTime) << c.m_pszFile;
  }
  if (checked == 0) GTEST_SKIP() << "none of the sample files is in the corpus; skipping";
}

int64_t ModifiedTime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return int64_t(st.st_mtime);
}
int64_t AccessTime(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return int64_t(st.st_atime);
}

// A folder with a recorded date holding a carved photo with EXIF and a carved file without any time.
TEST(OutputTimes, RecoveredItemsKeepTheirRecordedAndCaptureTimes) {
  const Bytes photo = Jpeg(Tiff(true, "2019:05:04 12:34:56"));
  std::vector<uint8_t> medium(64 * 1024, 0x33);
  std::copy(photo.begin(), photo.end(), medium.begin() + 10 * 512);
  auto drive = test::MakeMemoryDrive(medium);

  std::unique_ptr<ResultNode> root(CreateResultRoot());
  auto* folder = new ResultNode;
  folder->m_nAttributes = kAttrPresent | kAttrFolder;
  folder->m_nModifiedDate = uint16_t((2010 - 1980) << 9 | 3 << 5 | 7);  // 2010-03-07
  SetBuiltName(*folder, u"Folder");
  AppendChild(root.get(), folder);
  for (auto [name, start, size] : {std::tuple{u"photo.jpg", 10, photo.size()}, std::tuple{u"other.bin", 40, size_t(700)}}) {
    auto* file = new ResultNode;
    file->m_nOrigin = kOriginCarved;
    file->m_nStart = uint64_t(start);
    file->m_nSize = size;
    SetBuiltName(*file, name);
    AppendChild(folder, file);
  }
  const fs::path dir = test::FreshFolder("kovra-recovery", "times");
  const int64_t before = int64_t(std::time(nullptr));
  const RecoverSummary summary = RecoverResultTree(*root, dir, *drive, RecoverRequest{});
  ASSERT_EQ(summary.m_nFiles, 2u);
  EXPECT_EQ(Local(ModifiedTime(dir / "Folder/photo.jpg")), "2019-05-04 12:34:56");
  EXPECT_EQ(AccessTime(dir / "Folder/photo.jpg"), ModifiedTime(dir / "Folder/photo.jpg"));
  EXPECT_GE(ModifiedTime(dir / "Folder/other.bin"), before);  // no time of its own: the time of recovery
  // The folder's time is set after its files were written into it.
  EXPECT_EQ(Local(ModifiedTime(dir / "Folder")), "2010-03-07 00:00:00");
}

}  // namespace
}  // namespace kovra
