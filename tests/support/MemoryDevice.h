#pragma once
// In-memory and failing devices for tests.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/BlockDevice.h"
#include "core/DiskDrive.h"

namespace kovra::test {

// A medium held in memory. `sectorSize` is what it reports (0: reports none, so the drive probes);
// `alignment` > 0 makes it refuse reads whose offset or length is not a multiple of it, as raw devices do.
class MemoryDevice : public IBlockDevice {
 public:
  explicit MemoryDevice(std::vector<uint8_t> bytes, uint32_t sectorSize = 512, uint32_t alignment = 0)
      : m_bytes(std::move(bytes)), m_nSectorSize(sectorSize), m_nAlignment(alignment) {}

  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    ++m_nReads;
    if (m_nAlignment && (offset % m_nAlignment || count % m_nAlignment)) return -1;
    if (offset >= m_bytes.size()) return 0;
    const size_t n = std::min<uint64_t>(count, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.data() + offset, n);
    return int64_t(n);
  }
  uint64_t SizeInBytes() const override { return m_bytes.size(); }
  uint32_t ReportedSectorSize() const override { return m_nSectorSize; }

  std::vector<uint8_t> m_bytes;
  uint32_t m_nSectorSize;
  uint32_t m_nAlignment;
  uint64_t m_nReads = 0;
};

// Every read fails with an I/O error from byte `failFrom` on.
class FailingDevice : public MemoryDevice {
 public:
  FailingDevice(std::vector<uint8_t> bytes, uint64_t failFrom) : MemoryDevice(std::move(bytes)), m_nFailFrom(failFrom) {}
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset + count > m_nFailFrom) return -1;
    return MemoryDevice::ReadAt(offset, buffer, count);
  }
  uint64_t m_nFailFrom;
};

// A drive object over the given bytes, opened and ready.
inline std::unique_ptr<NIMB_CDiskDrive> MakeMemoryDrive(std::vector<uint8_t> bytes, uint32_t sectorSize = 512) {
  auto drive = std::make_unique<NIMB_CDiskDrive>();
  drive->AttachDevice(std::make_unique<MemoryDevice>(std::move(bytes), sectorSize));
  return drive;
}

}  // namespace kovra::test
