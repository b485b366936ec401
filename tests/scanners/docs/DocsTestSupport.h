#pragma once
// Helpers for the document scanner tests: measuring one candidate sector directly, a large medium that is
// zeros except for the regions a test places, and little-endian byte writers for crafted samples.
#include <map>
#include <string>
#include <vector>

#include "core/bytes/Endian.h"
#include "core/bytes/Utf16.h"
#include "tests/support/MemoryDevice.h"

namespace kovra::test {

// A medium of `size` bytes that reads as zeros except where bytes were placed. For media larger than
// memory (archives beyond 4 GiB).
class SparseDevice : public IBlockDevice {
 public:
  explicit SparseDevice(uint64_t size) : m_nSize(size) {}
  void Place(uint64_t offset, std::vector<uint8_t> bytes) { m_regions[offset] = std::move(bytes); }
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= m_nSize) return 0;
    count = size_t(std::min<uint64_t>(count, m_nSize - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    std::memset(out, 0, count);
    for (const auto& [at, bytes] : m_regions) {
      const uint64_t lo = std::max(at, offset), hi = std::min(at + bytes.size(), offset + count);
      if (lo < hi) std::memcpy(out + (lo - offset), bytes.data() + (lo - at), size_t(hi - lo));
    }
    return int64_t(count);
  }
  uint64_t SizeInBytes() const override { return m_nSize; }
  uint32_t ReportedSectorSize() const override { return 512; }

 private:
  uint64_t m_nSize;
  std::map<uint64_t, std::vector<uint8_t>> m_regions;
};

inline std::unique_ptr<NIMB_CDiskDrive> MakeDrive(std::unique_ptr<IBlockDevice> device) {
  auto drive = std::make_unique<NIMB_CDiskDrive>();
  drive->AttachDevice(std::move(device));
  return drive;
}

struct Measured {
  bool m_bMatched = false;
  bool m_bAccepted = false;
  uint64_t m_nStart = 0, m_nEnd = 0, m_nSize = 0;
  std::string m_strExtension;
};

// Asks `scanner` about 512-byte sector `sector` of `drive` as the engine would (MatchHeader, then
// MeasureFile).
inline Measured Measure(CBaseScanner& scanner, NIMB_CDiskStorageMd& drive, uint64_t sector,
                        ScanState* state = nullptr) {
  ScanState scanning;
  scanning.m_nState = kStateScanning;
  scanner.Attach(&drive, state ? state : &scanning);
  uint8_t buffer[512] = {};
  drive.ReadBytesAt(buffer, sizeof buffer, sector * 512);
  const uint32_t chunk = uint32_t(sector - sector % 64);
  Measured m;
  drive.MoveDevicePointer(int64_t(chunk + 64) * 512, 0);
  m.m_bMatched = scanner.MatchHeader(buffer, chunk, int32_t(sector % 64)) != 0;
  if (!m.m_bMatched) return m;
  m.m_nStart = scanner.m_nStartSector;
  m.m_bAccepted = scanner.MeasureFile(buffer) != 0;
  if (!m.m_bAccepted) return m;
  m.m_nEnd = scanner.m_nEndSector;
  m.m_nSize = scanner.m_nFileSize;
  m.m_strExtension = Utf16ToUtf8(scanner.GetExtension());
  return m;
}

// Measures `file` placed at sector `sector` of an in-memory medium with `tail` random-ish bytes after it.
inline Measured MeasureBytes(CBaseScanner& scanner, const std::vector<uint8_t>& file, uint64_t sector = 3,
                             size_t tail = 4096, ScanState* state = nullptr) {
  std::vector<uint8_t> medium(sector * 512, 0x11);
  medium.insert(medium.end(), file.begin(), file.end());
  for (size_t i = 0; i < tail; ++i) medium.push_back(uint8_t(0x9D + 7 * i));
  auto drive = MakeMemoryDrive(std::move(medium));
  return Measure(scanner, *drive, sector, state);
}

// Measures `file` at sector 1 of a medium whose reads fail from file offset `failFrom` on.
inline Measured MeasureOnFailingDevice(CBaseScanner& scanner, const std::vector<uint8_t>& file, uint64_t failFrom) {
  std::vector<uint8_t> medium(512, 0x11);
  medium.insert(medium.end(), file.begin(), file.end());
  medium.resize(medium.size() + 4096, 0);
  auto drive = MakeDrive(std::make_unique<FailingDevice>(medium, 512 + failFrom));
  return Measure(scanner, *drive, 1);
}

// Little-endian writers.
inline void PutLE16(std::vector<uint8_t>& b, size_t at, uint16_t v) { StoreLE16(b.data() + at, v); }
inline void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) { StoreLE32(b.data() + at, v); }
inline void PutLE64(std::vector<uint8_t>& b, size_t at, uint64_t v) { StoreLE64(b.data() + at, v); }
inline void AppendLE16(std::vector<uint8_t>& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void AppendLE32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void AppendLE64(std::vector<uint8_t>& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void Append(std::vector<uint8_t>& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

}  // namespace kovra::test
