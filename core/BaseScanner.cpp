/*
 * Gives format scanners their shared means to place a found file on the medium, read it by file
 * offset and record its extent. A scanner first fixes m_nStartSector, usually through
 * LocateHeader, since every later file offset counts from there. Reads are checked against the
 * medium's size and then go through a one-sector window, with direct device reads or mapped bytes
 * for larger pieces. The measured size finally becomes an end sector, optionally capped.
 */
#include "core/BaseScanner.h"

#include <algorithm>
#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {

ScanState* g_pScanState = nullptr;

CBaseScanner::~CBaseScanner() = default;

void CBaseScanner::SetSignature(std::initializer_list<uint8_t> bytes) {
  m_pSignature = std::make_unique<ScanSignature>();
  m_pSignature->m_bytes.assign(bytes.begin(), bytes.end());
}

// The signature must fit wholly in the sector: four bytes can match at offset 508 but not at 509.
// A scanner without a signature never matches here.
bool CBaseScanner::SectorStartsWithSignature(const uint8_t* sector, size_t offset) const {
  if (!m_pSignature) return false;
  const auto& sig = m_pSignature->m_bytes;
  if (offset + sig.size() > kSectorBytes) return false;
  // Most sectors differ in the first byte already.
  if (!sig.empty() && sector[offset] != sig[0]) return false;
  return std::memcmp(sector + offset, sig.data(), sig.size()) == 0;
}

void CBaseScanner::LocateHeader(uint32_t chunkStartSector, int32_t indexInChunk) {
  // The device stands just after the engine's last read, or wherever another reader left it. The chunk
  // start is known in 32 bits only: take the 64-bit sector with those low bits that lies nearest the current
  // position (within 2^31 sectors either way), so media beyond 2^32 sectors are placed right too.
  const uint64_t c = m_pStorage->GetDevicePosition() / kSectorBytes;
  // The signed 32-bit difference carries across the 2^32 boundary: at sector 0x100000010 with
  // chunk start 0xFFFFFFC0 it is -80, which leads back to 0xFFFFFFC0.
  const int64_t delta = int32_t(chunkStartSector - uint32_t(c));
  // A step back that would pass sector 0 cannot be right, so the 32-bit number is then taken as it
  // stands.
  const uint64_t chunk = (delta < 0 && uint64_t(-delta) > c) ? chunkStartSector : c + delta;
  m_pStorage->MoveDevicePointer(int64_t(chunk * kSectorBytes), 0);
  // The device stays at the chunk start, not at the header; StandOnHeader relies on this for its
  // relative move.
  m_nStartSector = m_pStorage->GetDevicePosition() / kSectorBytes + uint64_t(indexInChunk);
}

uint64_t CBaseScanner::MediumBytes() const { return m_pStorage ? m_pStorage->SizeInBytes() : 0; }
// Rounded up, so a partial last sector counts: 1000 bytes make 2 sectors.
uint64_t CBaseScanner::MediumSectors() const { return (MediumBytes() + kSectorBytes - 1) / kSectorBytes; }

bool CBaseScanner::ReadSector(uint64_t sector, uint8_t* buffer) {
  std::memset(buffer, 0, kSectorBytes);
  if (!m_pStorage || sector >= MediumSectors()) return false;
  // A short read counts as success, with the zeros from above filling the rest of the buffer.
  return m_pStorage->ReadBytesAt(buffer, kSectorBytes, sector * kSectorBytes) > 0;
}

bool CBaseScanner::FileOffsetOnMedium(uint64_t offset) const {
  const uint64_t startByte = m_nStartSector * kSectorBytes;
  const uint64_t size = MediumBytes();
  // Subtracting instead of adding keeps a huge offset from a damaged header from wrapping round.
  // With 1000 bytes and start sector 1, offsets 0 to 487 pass.
  return startByte <= size && offset < size - startByte;
}

// Callers must use the returned pointer, since `scratch` stays unfilled when mapping succeeds. It
// must still have room for `count` bytes.
const uint8_t* CBaseScanner::MapFileBytes(uint64_t offset, size_t count, uint8_t* scratch) {
  if (count > 0 && m_pStorage && FileOffsetOnMedium(offset) && FileOffsetOnMedium(offset + count - 1)) {
    size_t available = 0;
    const uint8_t* mapped = m_pStorage->MapBytes(m_nStartSector * kSectorBytes + offset, count, available);
    if (mapped && available == count) return mapped;
  }
  return ReadFileBytes(offset, scratch, count) ? scratch : nullptr;
}

// On failure, `out` may already hold the bytes of the sectors read before the bad one.
bool CBaseScanner::ReadFileBytes(uint64_t offset, void* out, size_t count) {
  auto* dst = static_cast<uint8_t*>(out);
  if (count == 0) return true;
  if (!FileOffsetOnMedium(offset) || !FileOffsetOnMedium(offset + count - 1)) return false;
  // A read of several sectors goes to the device at once; where that falls short (an unreadable sector),
  // sector by sector as below.
  if (count > 2 * kSectorBytes && m_pStorage &&
      m_pStorage->ReadBytesAt(dst, count, m_nStartSector * kSectorBytes + offset) == int64_t(count))
    return true;
  // Each round copies up to the next sector boundary: 4 bytes at offset 510 come as 2 from the end
  // of one sector and 2 from the start of the next.
  while (count > 0) {
    const uint64_t sector = m_nStartSector + offset / kSectorBytes;
    const size_t index = size_t(offset % kSectorBytes);
    // The window is keyed by absolute sector, so it remains usable when m_nStartSector changes.
    if (!m_bWindowValid || m_nWindowSector != sector) {
      if (!ReadSector(sector, m_window)) {
        // The failed read has already overwritten the window, so its old sector number must no
        // longer count.
        m_bWindowValid = false;
        return false;
      }
      m_nWindowSector = sector;
      m_bWindowValid = true;
    }
    const size_t n = std::min(count, size_t(kSectorBytes) - index);
    std::memcpy(dst, m_window + index, n);
    dst += n;
    offset += n;
    count -= n;
  }
  return true;
}

// Like the other loaders below, leaves `v` untouched when the read fails.
bool CBaseScanner::LoadFileLE16(uint64_t o, uint16_t& v) {
  uint8_t b[2];
  if (!ReadFileBytes(o, b, 2)) return false;
  v = LoadLE16(b);
  return true;
}
bool CBaseScanner::LoadFileLE32(uint64_t o, uint32_t& v) {
  uint8_t b[4];
  if (!ReadFileBytes(o, b, 4)) return false;
  v = LoadLE32(b);
  return true;
}
bool CBaseScanner::LoadFileLE64(uint64_t o, uint64_t& v) {
  uint8_t b[8];
  if (!ReadFileBytes(o, b, 8)) return false;
  v = LoadLE64(b);
  return true;
}
bool CBaseScanner::LoadFileBE16(uint64_t o, uint16_t& v) {
  uint8_t b[2];
  if (!ReadFileBytes(o, b, 2)) return false;
  v = LoadBE16(b);
  return true;
}
bool CBaseScanner::LoadFileBE32(uint64_t o, uint32_t& v) {
  uint8_t b[4];
  if (!ReadFileBytes(o, b, 4)) return false;
  v = LoadBE32(b);
  return true;
}
bool CBaseScanner::LoadFileBE64(uint64_t o, uint64_t& v) {
  uint8_t b[8];
  if (!ReadFileBytes(o, b, 8)) return false;
  v = LoadBE64(b);
  return true;
}

void CBaseScanner::SetMeasuredSize(uint64_t size, std::u16string_view extension) {
  m_nFileSize = size;
  // The last byte decides: 512 bytes end in the start sector, 513 in the next.
  m_nEndSector = size == 0 ? m_nStartSector : m_nStartSector + (size - 1) / kSectorBytes;
  m_strExtension.assign(extension);
}

void CBaseScanner::SetCappedSize(uint64_t size, uint64_t capBytes, uint64_t capSectors,
                                 std::u16string_view extension) {
  SetMeasuredSize(size, extension);
  // The end comes from `capSectors` as given, not from the cut size. A cap of 1024 bytes and 2
  // sectors ends at start + 2, one past the sector of the last byte.
  if (m_nFileSize > capBytes) {
    m_nFileSize = capBytes;
    m_nEndSector = m_nStartSector + capSectors;
  }
}

}  // namespace kovra
