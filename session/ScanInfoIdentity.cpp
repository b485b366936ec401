/*
 * Derives a repeatable identity for an opened medium by hashing its size and a fixed choice of
 * byte ranges. ContentHash feeds one running Fnv64 through HashRange; DriveSerial prints size and
 * hash as text, while VolumeSerial tries the boot sector first and falls back on the folded hash.
 * Because saved serials are compared on load, changing a constant, a range or the hashing order
 * makes existing scan-info files mismatch.
 */
#include "session/ScanInfoIdentity.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/bytes/Endian.h"
#include "core/bytes/Utf16.h"
#include "filesystems/FileSystems.h"

namespace kovra {
namespace {

constexpr uint64_t kWholeUpTo = 16 * 1024 * 1024;  // smaller media are hashed whole
constexpr uint64_t kEdgeBytes = 64 * 1024;
constexpr uint64_t kWindowBytes = 4 * 1024;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr int kWindows = 64;

class Fnv64 {
 public:
  void Add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) m_nHash = (m_nHash ^ p[i]) * 0x100000001b3ULL;
  }
  void Add64(uint64_t v) {
    uint8_t b[8];
    StoreLE64(b, v);
    Add(b, 8);
  }
  uint64_t Value() const { return m_nHash; }

 private:
  uint64_t m_nHash = 0xcbf29ce484222325ULL;
};

// With unit 512, 1 gives 512, while 4096 and 0 stay as they are. The unit must not be zero.
uint64_t RoundUp(uint64_t v, uint64_t unit) { return (v + unit - 1) / unit * unit; }

// Hashes `count` bytes at `offset` (whole device sectors, as raw devices require). Returns false when the
// read failed outright.
bool HashRange(NIMB_CDiskDrive& drive, uint64_t offset, uint64_t count, Fnv64& hash, std::vector<uint8_t>& buf) {
  const uint64_t sector = std::max<uint32_t>(drive.m_nBytesPerSector, 1);
  offset -= offset % sector;
  count = RoundUp(count, sector);
  buf.assign(size_t(count), 0);
  const int64_t got = drive.ReadBytesAt(buf.data(), buf.size(), offset);
  hash.Add64(offset);
  // The outcome is hashed before the failure check, so a failed read still leaves its mark as a
  // negative count cast to unsigned; ContentHash carries on after such failures past the first
  // range.
  hash.Add64(uint64_t(got));
  if (got < 0) return false;
  hash.Add(buf.data(), size_t(got));
  return true;
}

}  // namespace

std::optional<uint64_t> CMediumFingerprint::ContentHash(NIMB_CDiskDrive& drive) {
  if (!drive.IsOpen()) return std::nullopt;
  const uint64_t size = drive.SizeInBytes();
  Fnv64 hash;
  hash.Add64(size);
  std::vector<uint8_t> buf;
  if (size <= kWholeUpTo) {
    // At least one byte is asked for, so even a medium of size zero has to pass a read of one
    // sector.
    if (!HashRange(drive, 0, std::max<uint64_t>(size, 1), hash, buf)) return std::nullopt;
    return hash.Value();
  }
  if (!HashRange(drive, 0, kEdgeBytes, hash, buf)) return std::nullopt;
  // Where partitions usually begin (their boot sectors hold the volume serials), then evenly spread windows.
  for (uint64_t at = kMiB; at < size - kWindowBytes; at *= 2) HashRange(drive, at, kWindowBytes, hash, buf);
  for (int i = 1; i <= kWindows; ++i) HashRange(drive, size / (kWindows + 1) * i, kWindowBytes, hash, buf);
  HashRange(drive, size - kEdgeBytes, kEdgeBytes, hash, buf);
  return hash.Value();
}

std::u16string CMediumFingerprint::DriveSerial(NIMB_CDiskDrive& drive) {
  const std::optional<uint64_t> h = ContentHash(drive);
  if (!h) return {};
  char text[64];
  std::snprintf(text, sizeof text, "KVFP1-%llX-%016llX", (unsigned long long)drive.SizeInBytes(),
                (unsigned long long)*h);
  return AsciiToUtf16(text);
}

std::optional<uint32_t> CMediumFingerprint::VolumeSerial(NIMB_CDiskDrive& drive) {
  if (!drive.IsOpen()) return std::nullopt;
  const FileSystemRow* row = FindFileSystem(drive.m_nFileSystem);
  const size_t at = row ? row->m_nSerialOffset : 0;
  if (at) {
    const uint32_t sectorSize = std::max<uint32_t>(drive.m_nBytesPerSector, 512);
    std::vector<uint8_t> boot(sectorSize, 0);
    const uint64_t start = drive.m_nVolumeStartSector * drive.m_nBytesPerSector;
    // All four serial bytes must have been read; a short or failed read falls through to the
    // content hash.
    if (drive.ReadBytesAt(boot.data(), boot.size(), start) >= int64_t(at + 4)) return LoadLE32(boot.data() + at);
  }
  const std::optional<uint64_t> h = ContentHash(drive);
  if (!h) return std::nullopt;
  return uint32_t(*h ^ (*h >> 32));
}

}  // namespace kovra
