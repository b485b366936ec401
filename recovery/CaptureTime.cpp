#include "recovery/CaptureTime.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/bytes/Endian.h"
#include "core/bytes/FileTime.h"

namespace kovra {
namespace {

constexpr size_t kMaxIfdEntries = 1024;
constexpr int kMaxJpegSegments = 64;
constexpr int kMaxBoxes = 4096;
// Seconds from 1904-01-01 (movie headers) to 1970-01-01.
constexpr int64_t kMovieEpochOffset = 2082844800;
// Times outside these years are taken for damage or an unset clock.
constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2100;

bool DayExists(int year, int month, int day) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// A wall-clock time of the local zone as seconds since 1970 UTC. The zone's offset comes from
// localtime_r, which reads the zone once per process (mktime looks at it again on every call).
std::optional<int64_t> LocalTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 || !DayExists(year, month, day))
    return std::nullopt;
  const int64_t wall = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // The offset at the wall time read as UTC, then at the moment that gives: right on both sides of a change.
  int64_t t = wall;
  for (int i = 0; i < 2; ++i) {
    const std::time_t at = std::time_t(t);
    std::tm local{};
    if (!localtime_r(&at, &local)) return std::nullopt;
    t = wall - local.tm_gmtoff;
  }
  return t;
}

// A TIFF structure inside the file, from byte `base` (the TIFF header) up to `end`.
class CTiffReader {
 public:
  CTiffReader(const ByteReader& read, uint64_t base, uint64_t end)
      : m_read(read), m_nBase(base), m_nEnd(end < base ? base : end) {}

  // With `exifFirst`, the first directory is the Exif one itself (a Canon CR3's "CMT2" box).
  std::optional<int64_t> DateTimeOriginal(bool exifFirst = false) {
    uint8_t head[8];
    if (!Read(0, head, 8)) return std::nullopt;
    if (head[0] == 'I' && head[1] == 'I') m_bLittle = true;
    else if (head[0] == 'M' && head[1] == 'M') m_bLittle = false;
    else return std::nullopt;
    // 42 for TIFF; raw variants put their own mark here ("RO", "RS" for ORF, 0x55 for RW2).
    const uint16_t mark = U16(head + 2);
    if (mark != 42 && mark != 0x4F52 && mark != 0x5352 && mark != 0x55) return std::nullopt;
    const std::optional<uint32_t> exif = exifFirst ? std::optional<uint32_t>(U32(head + 4)) : FindTag(U32(head + 4), 0x8769);
    if (!exif) return std::nullopt;
    std::optional<uint32_t> original = FindTag(*exif, 0x9003, true);
    if (!original) return std::nullopt;
    char text[20] = {};
    if (!Read(*original, text, 19)) return std::nullopt;
    int v[6];
    if (std::sscanf(text, "%4d:%2d:%2d %2d:%2d:%2d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return std::nullopt;
    return LocalTime(v[0], v[1], v[2], v[3], v[4], v[5]);
  }

 private:
  bool Read(uint64_t offset, void* buffer, size_t n) {
    if (offset > m_nEnd - m_nBase || n > m_nEnd - m_nBase - offset) return false;
    return m_read(m_nBase + offset, buffer, n) == n;
  }
  uint16_t U16(const uint8_t* p) const { return m_bLittle ? LoadLE16(p) : LoadBE16(p); }
  uint32_t U32(const uint8_t* p) const { return m_bLittle ? LoadLE32(p) : LoadBE32(p); }

  // The value (or value offset) of `tag` in the directory at `ifd`. With `text`, the tag must be ASCII of
  // at least 19 characters (an EXIF date), and the offset of its text is returned.
  std::optional<uint32_t> FindTag(uint32_t ifd, uint16_t tag, bool text = false) {
    uint8_t count[2];
    if (!Read(ifd, count, 2)) return std::nullopt;
    const size_t entries = std::min<size_t>(U16(count), kMaxIfdEntries);
    if (entries == 0) return std::nullopt;
    std::vector<uint8_t> table(entries * 12);
    if (!Read(uint64_t(ifd) + 2, table.data(), table.size())) return std::nullopt;
    for (size_t i = 0; i < entries; ++i) {
      const uint8_t* e = table.data() + i * 12;
      if (U16(e) != tag) continue;
      const uint16_t type = U16(e + 2);
      if (text) {
        if (type != 2 || U32(e + 4) < 19) return std::nullopt;
        return U32(e + 8);  // more than 4 characters: always an offset
      }
      if (type != 4 && type != 13) return std::nullopt;  // LONG or IFD
      return U32(e + 8);
    }
    return std::nullopt;
  }

  const ByteReader& m_read;
  uint64_t m_nBase;
  uint64_t m_nEnd;
  bool m_bLittle = true;
};

std::optional<int64_t> JpegTime(const ByteReader& read, uint64_t size) {
  uint64_t at = 2;
  for (int i = 0; i < kMaxJpegSegments && at + 4 <= size; ++i) {
    uint8_t marker[4];
    if (read(at, marker, 4) != 4 || marker[0] != 0xFF) return std::nullopt;
    if (marker[1] == 0xDA || marker[1] == 0xD9) return std::nullopt;  // image data: no more metadata
    const uint16_t length = uint16_t(marker[2] << 8 | marker[3]);
    if (length < 2) return std::nullopt;
    if (marker[1] == 0xE1 && length >= 8 + 6) {
      char exif[6];
      if (read(at + 4, exif, 6) == 6 && std::memcmp(exif, "Exif\0\0", 6) == 0) {
        const uint64_t end = std::min(size, at + 2 + length);
        if (auto t = CTiffReader(read, at + 10, end).DateTimeOriginal()) return t;
      }
    }
    at += 2 + uint64_t(length);
  }
  return std::nullopt;
}

// Walks the boxes from `at` to `end` for one of type `type`; returns its contents' start and end.
std::optional<std::pair<uint64_t, uint64_t>> FindBox(const ByteReader& read, uint64_t at, uint64_t end,
                                                      const char* type) {
  for (int i = 0; i < kMaxBoxes && at + 8 <= end; ++i) {
    uint8_t head[16];
    if (read(at, head, 8) != 8) return std::nullopt;
    uint64_t length = LoadBE32(head);
    uint64_t header = 8;
    if (length == 1) {
      if (at + 16 > end || read(at + 8, head + 8, 8) != 8) return std::nullopt;
      length = LoadBE64(head + 8);
      header = 16;
    } else if (length == 0) {
      length = end - at;  // to the end
    }
    if (length < header || length > end - at) return std::nullopt;
    if (std::memcmp(head + 4, type, 4) == 0) return std::make_pair(at + header, at + length);
    at += length;
  }
  return std::nullopt;
}

// A box's contents read whole, when they are at most kMaxTableBytes.
constexpr uint64_t kMaxTableBytes = 1 << 20;
bool ReadContents(const ByteReader& read, std::pair<uint64_t, uint64_t> box, std::vector<uint8_t>& out) {
  if (box.second - box.first > kMaxTableBytes) return false;
  out.resize(size_t(box.second - box.first));
  return read(box.first, out.data(), out.size()) == out.size();
}

// A big-endian number of `n` bytes (0, 2, 4 or 8) at `p` of `b`; false when it does not fit.
bool TakeNumber(const std::vector<uint8_t>& b, size_t& p, unsigned n, uint64_t& v) {
  if (n != 0 && n != 2 && n != 4 && n != 8) return false;
  if (b.size() < n || p > b.size() - n) return false;
  v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 8 | b[p + i];
  p += n;
  return true;
}

// The item ID of the "Exif" item of a HEIF item information box's contents.
std::optional<uint64_t> ExifItemId(const std::vector<uint8_t>& iinf) {
  if (iinf.size() < 6) return std::nullopt;
  size_t p = iinf[0] == 0 ? 6 : 8;
  for (int i = 0; i < kMaxBoxes && p + 8 <= iinf.size(); ++i) {
    const uint64_t length = LoadBE32(iinf.data() + p);
    if (length < 8 || length > iinf.size() - p) return std::nullopt;
    const uint8_t* e = iinf.data() + p;
    if (std::memcmp(e + 4, "infe", 4) == 0 && length >= 20 && e[8] >= 2) {
      const bool wide = e[8] >= 3;
      const uint64_t id = wide ? LoadBE32(e + 12) : LoadBE16(e + 12);
      const size_t type = wide ? 18 : 16;
      if (type + 4 <= length && std::memcmp(e + type, "Exif", 4) == 0) return id;
    }
    p += size_t(length);
  }
  return std::nullopt;
}

// The file offset and length of the first extent of item `id`, from a HEIF item location box's contents;
// only items stored in the file itself (construction method 0).
std::optional<std::pair<uint64_t, uint64_t>> ItemExtent(const std::vector<uint8_t>& iloc, uint64_t id) {
  if (iloc.size() < 8) return std::nullopt;
  const unsigned version = iloc[0];
  const unsigned offsetSize = iloc[4] >> 4, lengthSize = iloc[4] & 15, baseSize = iloc[5] >> 4;
  const unsigned indexSize = (version == 1 || version == 2) ? iloc[5] & 15 : 0;
  size_t p = 6;
  uint64_t items = 0;
  if (!TakeNumber(iloc, p, version < 2 ? 2 : 4, items)) return std::nullopt;
  for (uint64_t i = 0; i < items && i < uint64_t(kMaxBoxes); ++i) {
    uint64_t itemId = 0, method = 0, skip = 0, base = 0, extents = 0;
    if (!TakeNumber(iloc, p, version < 2 ? 2 : 4, itemId)) return std::nullopt;
    if ((version == 1 || version == 2) && !TakeNumber(iloc, p, 2, method)) return std::nullopt;
    if (!TakeNumber(iloc, p, 2, skip) || !TakeNumber(iloc, p, baseSize, base) || !TakeNumber(iloc, p, 2, extents))
      return std::nullopt;
    for (uint64_t k = 0; k < extents; ++k) {
      uint64_t offset = 0, length = 0;
      if (!TakeNumber(iloc, p, indexSize, skip) || !TakeNumber(iloc, p, offsetSize, offset) ||
          !TakeNumber(iloc, p, lengthSize, length))
        return std::nullopt;
      if (itemId == id && k == 0 && (method & 15) == 0 && offset <= UINT64_MAX - base)
        return std::make_pair(base + offset, length);
    }
  }
  return std::nullopt;
}

// A HEIF image's Exif item: its data begins with the offset of the TIFF header that follows.
std::optional<int64_t> HeifTime(const ByteReader& read, uint64_t size) {
  const auto meta = FindBox(read, 0, size, "meta");
  if (!meta || meta->second - meta->first < 4) return std::nullopt;
  const auto iinf = FindBox(read, meta->first + 4, meta->second, "iinf");
  const auto iloc = FindBox(read, meta->first + 4, meta->second, "iloc");
  std::vector<uint8_t> info, location;
  if (!iinf || !iloc || !ReadContents(read, *iinf, info) || !ReadContents(read, *iloc, location)) return std::nullopt;
  const std::optional<uint64_t> id = ExifItemId(info);
  if (!id) return std::nullopt;
  const auto extent = ItemExtent(location, *id);
  if (!extent || extent->first > size || extent->second < 4 || extent->second > size - extent->first)
    return std::nullopt;
  uint8_t skip[4];
  if (read(extent->first, skip, 4) != 4) return std::nullopt;
  const uint64_t tiff = extent->first + 4 + LoadBE32(skip);
  const uint64_t end = extent->first + extent->second;
  if (tiff >= end) return std::nullopt;
  return CTiffReader(read, tiff, end).DateTimeOriginal();
}

// A Canon CR3: the Exif directory in the "CMT2" box of the maker's "uuid" box inside the movie box.
std::optional<int64_t> CanonRawTime(const ByteReader& read, uint64_t size) {
  static constexpr uint8_t kCanon[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                         0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  const auto moov = FindBox(read, 0, size, "moov");
  if (!moov) return std::nullopt;
  const auto uuid = FindBox(read, moov->first, moov->second, "uuid");
  uint8_t id[16];
  if (!uuid || uuid->second - uuid->first < 16 || read(uuid->first, id, 16) != 16 ||
      std::memcmp(id, kCanon, 16) != 0)
    return std::nullopt;
  const auto cmt2 = FindBox(read, uuid->first + 16, uuid->second, "CMT2");
  if (!cmt2) return std::nullopt;
  return CTiffReader(read, cmt2->first, cmt2->second).DateTimeOriginal(true);
}

std::optional<int64_t> MovieTime(const ByteReader& read, uint64_t size) {
  const auto moov = FindBox(read, 0, size, "moov");
  if (!moov) return std::nullopt;
  const auto mvhd = FindBox(read, moov->first, moov->second, "mvhd");
  if (!mvhd || mvhd->second - mvhd->first < 12) return std::nullopt;
  uint8_t body[12];
  if (read(mvhd->first, body, 12) != 12) return std::nullopt;
  uint64_t created = 0;
  if (body[0] == 0) created = LoadBE32(body + 4);
  else if (body[0] == 1) created = LoadBE64(body + 4);
  else return std::nullopt;
  if (created <= uint64_t(kMovieEpochOffset)) return std::nullopt;  // unset, or before 1970
  const int64_t t = int64_t(std::min<uint64_t>(created, uint64_t(INT64_MAX))) - kMovieEpochOffset;
  // Within the years a capture can have.
  if (t < 315532800 || t > 4102444800) return std::nullopt;  // 1980-01-01 .. 2100-01-01
  return t;
}

}  // namespace

std::optional<int64_t> CaptureTimeOf(ECaptureTime reader, const ByteReader& read, uint64_t fileSize) {
  uint8_t head[12];
  if (reader == ECaptureTime::None || fileSize < 12 || read(0, head, 12) != 12) return std::nullopt;
  if (reader == ECaptureTime::Exif) {
    if (head[0] == 0xFF && head[1] == 0xD8) return JpegTime(read, fileSize);
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))
      return CTiffReader(read, 0, fileSize).DateTimeOriginal();
    return std::nullopt;
  }
  if (std::memcmp(head + 4, "ftyp", 4) == 0) {
    if (auto t = HeifTime(read, fileSize)) return t;
    if (auto t = CanonRawTime(read, fileSize)) return t;
    return MovieTime(read, fileSize);
  }
  for (const char* box : {"moov", "mdat", "wide", "free", "skip", "pnot"})
    if (std::memcmp(head + 4, box, 4) == 0) return MovieTime(read, fileSize);
  return std::nullopt;
}

std::optional<int64_t> CaptureTimeOfFile(ECaptureTime reader, const char* path) {
  if (reader == ECaptureTime::None) return std::nullopt;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return std::nullopt;
  std::optional<int64_t> t;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const off_t size = ftello(file);
    if (size > 0) t = CaptureTimeOfOpenFile(reader, file, uint64_t(size));
  }
  std::fclose(file);
  return t;
}

std::optional<int64_t> FileSystemTime(uint64_t fileTime, bool local) {
  if (fileTime == 0) return std::nullopt;
  if (!local) return FileTimeToUnixSeconds(fileTime);
  const CivilTime c = CivilFromFileTime(fileTime);
  if (c.m_nYear > kLastYear) return std::nullopt;
  return LocalTime(int(c.m_nYear), int(c.m_nMonth), int(c.m_nDay), int(c.m_nHour), int(c.m_nMinute), int(c.m_nSecond));
}

std::optional<int64_t> CaptureTimeOfOpenFile(ECaptureTime reader, std::FILE* file, uint64_t size) {
  if (reader == ECaptureTime::None) return std::nullopt;
  const ByteReader read = [file](uint64_t offset, void* buffer, size_t n) -> size_t {
    if (offset > uint64_t(INT64_MAX) || fseeko(file, off_t(offset), SEEK_SET) != 0) return 0;
    return std::fread(buffer, 1, n, file);
  };
  return CaptureTimeOf(reader, read, size);
}

std::optional<int64_t> DosDateTime(uint16_t date) {
  if (date == 0) return std::nullopt;
  return LocalTime(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, 0, 0, 0);
}

}  // namespace kovra
