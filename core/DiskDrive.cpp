/*
 * Serves reads of an opened medium at any byte offset through a read-ahead window, and keeps a map
 * of the ranges that could not be read. Opening a name hands the device to AttachDevice, which
 * resets the read state and settles the sector size before anything is counted in sectors. Copying
 * reads use the window when they hit it or run sequentially; MapBytes lends a pointer straight
 * into it, good until the next refill. Position, window and map are changed without a lock here,
 * so threads sharing one object must take turns.
 */
#include "core/DiskDrive.h"

#include <algorithm>
#include <cstring>

namespace kovra {
namespace {

constexpr uint32_t kProbeStep = 512;
constexpr uint32_t kProbeLimit = 66048;
constexpr size_t kReadAheadBytes = 256 * 1024;  // window filled on a sequential miss (stays in L2)
constexpr size_t kCacheableRead = 64 * 1024;     // larger reads go straight to the device

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

NIMB_CDiskDrive* g_pDevice = nullptr;

NIMB_CDiskStorageMd::~NIMB_CDiskStorageMd() = default;

int NIMB_CDiskStorageMd::AttachDevice(std::unique_ptr<IBlockDevice> device) {
  m_hDevice = std::move(device);
  m_nPosition = 0;
  // The window still holds the previous device's bytes, so it is emptied, and the raised
  // generation tells holders of mapped pointers to map again.
  m_nCacheValid = 0;
  ++m_nWindowGeneration;
  m_nReadErrors = 0;
  m_unreadable.clear();
  // No real read starts here, so the first small read on a new device counts as random and
  // bypasses the window.
  m_nLastReadEnd = UINT64_MAX;
  m_nVolumeStartSector = 0;
  m_nBytesPerSector = m_hDevice ? m_hDevice->ReportedSectorSize() : 0;
  if (m_hDevice && m_nBytesPerSector == 0) ProbeSectorSize();
  if (!m_hDevice || m_nBytesPerSector == 0) {
    m_hDevice.reset();
    m_nBytesPerSector = 0;
    m_nTotalSectors = 0;
    if (m_strLastError.empty()) m_strLastError = "The sector size of the device could not be determined.";
    return 0;
  }
  uint64_t size = 0;
  QueryDeviceSize(size);
  // Rounds down: 1,000,000 bytes in 512-byte sectors give 1953, and byte reads still reach the
  // last 64 bytes.
  m_nTotalSectors = size / m_nBytesPerSector;
  m_nPosition = 0;
  return 1;
}

// Takes the smallest multiple of 512 that the device agrees to read. A device that refuses
// anything but whole 4096-byte sectors fails seven tries and answers the eighth. The device is
// asked directly, so refused tries are not counted as read errors.
int NIMB_CDiskStorageMd::ProbeSectorSize() {
  if (!m_hDevice) return 0;
  const uint64_t start = m_nPosition;
  for (uint32_t n = kProbeStep; n <= kProbeLimit; n += kProbeStep) {
    std::vector<uint8_t> buffer(n, 0);
    if (m_hDevice->ReadAt(start, buffer.data(), n) > 0) {
      m_nBytesPerSector = n;
      m_nPosition = 0;
      return 1;
    }
  }
  m_nPosition = 0;
  return 0;
}

int NIMB_CDiskStorageMd::QueryDeviceSize(uint64_t& size) const {
  if (!m_hDevice) return 0;
  size = m_hDevice->SizeInBytes();
  return 1;
}

uint64_t NIMB_CDiskStorageMd::SizeInBytes() const { return m_hDevice ? m_hDevice->SizeInBytes() : 0; }

int64_t NIMB_CDiskStorageMd::ReadCached(uint64_t offset, void* buffer, size_t count) {
  if (count == 0) return 0;
  // Compares with the end of the previous request, not with what was delivered, so a short or
  // failed read does not break a sequential run.
  const bool sequential = offset == m_nLastReadEnd;
  m_nLastReadEnd = offset + count;
  // Served wholly from the window.
  if (m_nCacheValid && offset >= m_nCacheStart && offset + count <= m_nCacheStart + m_nCacheValid) {
    std::memcpy(buffer, m_cache.data() + (offset - m_nCacheStart), count);
    return int64_t(count);
  }
  if (count > kCacheableRead || !sequential) return DeviceRead(offset, buffer, count);
  // Sequential small read that missed: fill a new window starting here.
  if (!FillWindow(offset)) return DeviceRead(offset, buffer, count);
  if (offset >= m_nCacheStart + m_nCacheValid) return 0;
  const size_t avail = std::min<size_t>(count, m_nCacheStart + m_nCacheValid - offset);
  std::memcpy(buffer, m_cache.data() + (offset - m_nCacheStart), avail);
  return int64_t(avail);
}

// A failed window fill marks its whole range unreadable; when the caller then retries with just
// the bytes it needs, success here takes those bytes out of the map again.
int64_t NIMB_CDiskStorageMd::DeviceRead(uint64_t offset, void* buffer, size_t count) {
  const int64_t got = m_hDevice->ReadAt(offset, buffer, count);
  if (got < 0) {
    ++m_nReadErrors;
    NoteUnreadable(offset, count);
  } else if (got > 0 && !m_unreadable.empty()) {
    ForgetUnreadable(offset, offset + uint64_t(got));  // a smaller read got bytes a larger one could not
  }
  return got;
}

// Cuts [start, end) out of the map and keeps what sticks out on either side: reading [1024, 2048)
// inside [0, 4096) leaves [0, 1024) and [2048, 4096).
void NIMB_CDiskStorageMd::ForgetUnreadable(uint64_t start, uint64_t end) {
  auto it = m_unreadable.upper_bound(start);
  if (it != m_unreadable.begin() && std::prev(it)->second > start) --it;
  while (it != m_unreadable.end() && it->first < end) {
    const uint64_t from = it->first;
    const uint64_t to = it->second;
    it = m_unreadable.erase(it);
    if (from < start) m_unreadable.emplace(from, start);
    if (to > end) it = m_unreadable.emplace(end, to).first;
  }
}

void NIMB_CDiskStorageMd::NoteUnreadable(uint64_t offset, uint64_t count) {
  const uint64_t size = SizeInBytes();
  if (offset >= size || count == 0) return;
  uint64_t start = offset;
  // Clamping before adding keeps the sum from overflowing and leaves bytes past the medium's end
  // out of the map.
  uint64_t end = offset + std::min(count, size - offset);
  // Swallow every range that touches or overlaps [start, end).
  auto it = m_unreadable.upper_bound(start);
  if (it != m_unreadable.begin() && std::prev(it)->second >= start) --it;
  while (it != m_unreadable.end() && it->first <= end) {
    start = std::min(start, it->first);
    end = std::max(end, it->second);
    it = m_unreadable.erase(it);
  }
  // Ranges stay disjoint because everything met was merged first, so UnreadableBytes can simply
  // add up their lengths.
  m_unreadable.emplace(start, end);
}

uint64_t NIMB_CDiskStorageMd::UnreadableBytes() const {
  uint64_t total = 0;
  for (const auto& [start, end] : m_unreadable) total += end - start;
  return total;
}

bool NIMB_CDiskStorageMd::FillWindow(uint64_t offset, size_t bytes) {
  m_cache.resize(kReadAheadBytes);
  // Raised before the read, since even a failed one may have overwritten bytes that a mapped
  // pointer still refers to.
  ++m_nWindowGeneration;
  const uint32_t sector = std::max<uint32_t>(m_nBytesPerSector, 1);
  const uint64_t aligned = offset - offset % sector;
  const size_t lead = size_t(offset - aligned);
  // Widens the request to whole sectors for devices that refuse others: 100 bytes at offset 1000
  // with 512-byte sectors become 1024 bytes from offset 512.
  bytes = std::min(kReadAheadBytes, (lead + std::min(bytes, kReadAheadBytes - lead) + sector - 1) / sector * sector);
  const int64_t got = DeviceRead(aligned, m_cache.data(), bytes);
  if (got < 0) {
    m_nCacheValid = 0;
    return false;
  }
  m_nCacheStart = aligned;
  m_nCacheValid = size_t(got);
  return true;
}

// Null means failure or a request above 64 KiB; a non-null pointer with `available` 0 means the
// offset lies past the end. Callers must check `available`, as fewer bytes than asked for may be
// valid.
const uint8_t* NIMB_CDiskStorageMd::MapBytes(uint64_t byteOffset, size_t count, size_t& available) {
  available = 0;
  m_nPosition = byteOffset;
  if (!m_hDevice || count > kCacheableRead) return nullptr;
  m_nLastReadEnd = byteOffset + count;
  const bool inWindow = m_nCacheValid && byteOffset >= m_nCacheStart &&
                        (byteOffset + count <= m_nCacheStart + m_nCacheValid ||
                         m_nCacheStart + m_nCacheValid == SizeInBytes());
  // When the window's read fails, the bytes asked for alone may still be readable.
  if (!inWindow && !FillWindow(byteOffset) && !FillWindow(byteOffset, count)) return nullptr;
  if (byteOffset >= m_nCacheStart + m_nCacheValid) return m_cache.data();  // past the end: nothing
  available = std::min<size_t>(count, m_nCacheStart + m_nCacheValid - byteOffset);
  m_nPosition += available;
  return m_cache.data() + (byteOffset - m_nCacheStart);
}

int64_t NIMB_CDiskStorageMd::ReadBytesAt(void* buffer, size_t count, uint64_t byteOffset) {
  m_nPosition = byteOffset;
  if (!m_hDevice) return -1;
  const int64_t got = ReadCached(byteOffset, buffer, count);
  if (got > 0) m_nPosition += uint64_t(got);
  return got;
}

// Returns 1 even when fewer bytes than asked for arrived. With `positionFlag` 0, `sector` is
// ignored and reading goes on at the current position.
int NIMB_CDiskStorageMd::ReadSectors(void* buffer, uint32_t byteCount, uint64_t sector, int positionFlag) {
  if (!m_hDevice) return 0;
  if (positionFlag) m_nPosition = sector * m_nBytesPerSector;
  const int64_t got = ReadBytesAt(buffer, byteCount, m_nPosition);
  return got > 0 ? 1 : 0;
}

int NIMB_CDiskStorageMd::MoveDevicePointer(int64_t distance, int origin) {
  int64_t base = 0;
  if (origin == 1) base = int64_t(m_nPosition);
  else if (origin == 2) base = int64_t(SizeInBytes());
  else if (origin != 0) return 0;
  // A target past the end is accepted, and only one before byte 0 is refused, leaving the position
  // unchanged.
  const int64_t target = base + distance;
  if (target < 0) return 0;
  m_nPosition = uint64_t(target);
  return 1;
}

NIMB_CDiskDrive::NIMB_CDiskDrive(BlockDeviceOpener opener) : m_opener(std::move(opener)) {}

NIMB_CDiskDrive::~NIMB_CDiskDrive() = default;

int NIMB_CDiskDrive::OpenDevice(const std::u16string& name) {
  m_strDeviceName = name;
  m_strLastError.clear();
  m_nOpenKind = 0;
  if (name.empty() || !(IsDigit(name[0]) || IsLetter(name[0]) || name[0] == u'/')) {
    m_strLastError = "The device name is not a drive number, a volume letter or an absolute path.";
    return 0;
  }
  if (!m_opener) {
    m_strLastError = "No device access is available in this build.";
    return 0;
  }
  OpenedDevice opened = m_opener(name);
  if (!opened.m_pDevice) {
    m_strLastError = opened.m_strError.empty() ? "The device could not be opened." : opened.m_strError;
    return 0;
  }
  if (!AttachDevice(std::move(opened.m_pDevice))) return 0;
  // Set only after a successful attach, so the kind stays 0 after a failed open.
  m_nOpenKind = uint32_t(opened.m_nKind);
  return 1;
}

}  // namespace kovra
