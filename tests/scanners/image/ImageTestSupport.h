#pragma once
// Helpers for the image and camera RAW scanner tests: a little byte writer for crafted files, and a run of
// one scanner on a memory medium as the engine would run it, for the result fields and rejections the
// result tree does not show.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/BaseScanner.h"
#include "core/bytes/Endian.h"
#include "core/bytes/Utf16.h"
#include "tests/support/MemoryDevice.h"

namespace kovra::test {

// A file built by writing fields at absolute offsets; it grows as needed (new bytes are `m_nFill`).
struct FileBytes {
  std::vector<uint8_t> m_b;
  uint8_t m_nFill = 0x5A;
  bool m_bLittleEndian = true;

  void Grow(size_t end) {
    if (m_b.size() < end) m_b.resize(end, m_nFill);
  }
  FileBytes& Text(size_t at, const std::string& s) {
    Grow(at + s.size());
    std::memcpy(m_b.data() + at, s.data(), s.size());
    return *this;
  }
  FileBytes& U8(size_t at, uint8_t v) {
    Grow(at + 1);
    m_b[at] = v;
    return *this;
  }
  FileBytes& U16(size_t at, uint16_t v) {
    Grow(at + 2);
    m_bLittleEndian ? StoreLE16(m_b.data() + at, v) : StoreBE16(m_b.data() + at, v);
    return *this;
  }
  FileBytes& U32(size_t at, uint32_t v) {
    Grow(at + 4);
    m_bLittleEndian ? StoreLE32(m_b.data() + at, v) : StoreBE32(m_b.data() + at, v);
    return *this;
  }
  FileBytes& Size(size_t n) {
    Grow(n);
    m_b.resize(n);
    return *this;
  }
};

// The result of running one scanner on the file at a sector.
struct ProbeResult {
  int m_nAnswer = -1;  // MeasureFile's answer; -1 when MatchHeader said no
  uint64_t m_nStart = 0, m_nEnd = 0, m_nSize = 0;
  std::string m_strKind;
  uint32_t m_nStateAfter = 0;
};

// Runs `scanner` on `medium` for the file at 512-byte sector `start` as the engine would (position
// bookkeeping included), with the given state word and the sector size the medium reports. With
// `failFrom`, every read that reaches that byte fails (the header sector is still handed over, as the
// engine's chunk read would have delivered it).
inline ProbeResult Probe(CBaseScanner& scanner, std::vector<uint8_t> medium, uint64_t start,
                         uint32_t stateWord = kStateScanning, uint32_t sectorSize = 512,
                         uint64_t failFrom = UINT64_MAX) {
  uint8_t sector[kSectorBytes] = {};
  std::memcpy(sector, medium.data() + start * kSectorBytes, kSectorBytes);
  std::unique_ptr<NIMB_CDiskDrive> drive;
  if (failFrom == UINT64_MAX) {
    drive = MakeMemoryDrive(std::move(medium), sectorSize);
  } else {
    drive = std::make_unique<NIMB_CDiskDrive>();
    drive->AttachDevice(std::make_unique<FailingDevice>(std::move(medium), failFrom));
  }
  ScanState state;
  state.m_nState = stateWord;
  scanner.Attach(drive.get(), &state);
  const uint64_t chunk = start / kChunkSectors * kChunkSectors;
  drive->MoveDevicePointer(int64_t((chunk + kChunkSectors) * kSectorBytes), 0);
  ProbeResult r;
  if (scanner.MatchHeader(sector, uint32_t(chunk), int32_t(start - chunk))) r.m_nAnswer = scanner.MeasureFile(sector);
  r.m_nStart = scanner.m_nStartSector;
  r.m_nEnd = scanner.m_nEndSector;
  r.m_nSize = scanner.m_nFileSize;
  r.m_strKind = Utf16ToUtf8(scanner.m_strExtension);
  r.m_nStateAfter = state.m_nState;
  scanner.Attach(nullptr, nullptr);
  return r;
}

}  // namespace kovra::test
