#pragma once
// The interface of every format scanner, and the helpers all of them share.
//
// Units: sectors here are 512-byte units on the medium, whatever its own sector size. A scanner reads a
// found file through a one-sector window: the byte at file offset X lies in sector m_nStartSector + X/512
// at index X mod 512 (`ReadFileBytes` and the Load helpers do this, completing fields that straddle
// sectors). Called only on the scan worker thread.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DiskDrive.h"
#include "core/ScanState.h"

namespace kovra {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kChunkBytes = 32768;
constexpr uint32_t kChunkSectors = 64;

// A scanner's leading bytes: the ordering key of the scanner list.
struct ScanSignature {
  std::vector<uint8_t> m_bytes;
  uint8_t Count() const { return uint8_t(m_bytes.size()); }
};

class CBaseScanner {
 public:
  virtual ~CBaseScanner();

  // Does a file of this format begin in `sector` (the engine's 512-byte buffer)? `chunkStartSector` is
  // the low 32 bits of the first sector of the engine's current 32 KiB read, `indexInChunk` (0..63) the
  // sector's index within it. On a match sets m_nStartSector. May move the device position.
  virtual int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) = 0;
  // Called right after this scanner's MatchHeader answered non-zero for the same sector. On acceptance
  // sets m_nFileSize (bytes, 0 = record nothing), m_nEndSector (>= m_nStartSector) and m_strExtension.
  virtual int MeasureFile(const uint8_t* sector) = 0;

  // The first bytes of a sector that this scanner's MatchHeader can possibly accept; the engine asks it
  // about no other sector. The default, every byte, is always safe; a scanner that only matches its
  // signature at offset 0 narrows it to the signature's first byte.
  virtual void CandidateFirstBytes(std::bitset<256>& bytes) const { bytes.set(); }
  // The same for the fifth byte (offset 4), for a format whose first bytes are a length followed by a type
  // (ISO boxes). The default, every byte, is always safe.
  virtual void CandidateFifthBytes(std::bitset<256>& bytes) const { bytes.set(); }

  std::u16string GetExtension() const { return m_strExtension; }
  const ScanSignature* Signature() const { return m_pSignature.get(); }

  // Set when the scanner enters the scanner list.
  void Attach(NIMB_CDiskStorageMd* storage, ScanState* state) {
    m_pStorage = storage;
    m_pScanState = state;
    m_bWindowValid = false;
  }

  uint8_t m_nSelectState = 0;  // 0 unchecked, 1 checked, 2 partly checked (group rows)
  // The catalogue's class name, set by the format tree (null otherwise). Scanners built from one class name
  // answer alike, so the scanner list offers a sector to the first of them only.
  const char* m_pszClassName = nullptr;
  uint64_t m_nFileSize = 0;    // bytes of the file last measured
  uint64_t m_nStartSector = 0; // absolute 512-byte sector where the file last matched begins
  uint64_t m_nEndSector = 0;   // sector where the file last measured ends
  NIMB_CDiskStorageMd* m_pStorage = nullptr;
  std::u16string m_strExtension;
  std::unique_ptr<ScanSignature> m_pSignature;
  ScanState* m_pScanState = nullptr;

  // Set by a scanner whose last find has the length its header states rather than one found by walking
  // the file to its end: such a header may have survived while the body was overwritten by newer files,
  // and the engine then looks inside the claimed extent for them. m_ownRanges lists the file offsets
  // [first, end) that the find's own structure accounts for (its headers, directories, values, the first
  // byte of every piece of data it points to): a header found there is the find's own content, such as
  // an embedded preview, never a file of its own - unless the range is longer than a sector and the file
  // found runs past its end. Overlapping ranges are taken as one; ranges that only touch stay apart.
  bool m_bStatedLength = false;
  std::vector<std::pair<uint64_t, uint64_t>> m_ownRanges;
  // For a stated length that only the file's last part rests on (the last frame or packet of a walked
  // stream, whose header states how far it runs): the file offset where that part begins. The engine then
  // looks for newer files only in the sectors that begin after it. Scanners that set m_bStatedLength set
  // this too (0: the whole extent).
  uint64_t m_nStatedFrom = 0;
  // A scanner that would need more own ranges than this sets no stated length instead.
  static constexpr size_t kMaxOwnRanges = 65536;

 protected:
  CBaseScanner() = default;
  void SetSignature(std::initializer_list<uint8_t> bytes);
  bool SectorStartsWithSignature(const uint8_t* sector, size_t offset = 0) const;

  // The common position bookkeeping: puts the device back at the start of the current chunk and sets
  // m_nStartSector = chunk start + indexInChunk (64-bit, also on media beyond 2^32 sectors).
  void LocateHeader(uint32_t chunkStartSector, int32_t indexInChunk);
  // LocateHeader, then moves the device on to the header sector itself, where most scanners start reading.
  void StandOnHeader(uint32_t chunkStartSector, int32_t indexInChunk) {
    LocateHeader(chunkStartSector, indexInChunk);
    m_pStorage->MoveDevicePointer(int64_t(indexInChunk) * kSectorBytes, 1);
  }

  // True (and the state word set to 1) when the user asked to cancel.
  bool CancelRequested() const { return m_pScanState && m_pScanState->CheckCancel(); }

  // Size of the medium in 512-byte sectors / bytes.
  uint64_t MediumSectors() const;
  uint64_t MediumBytes() const;

  // Reads one 512-byte sector (absolute 512-byte number) into `buffer` (zero-filled first). False when the
  // sector lies wholly beyond the end of the medium or the read failed.
  bool ReadSector(uint64_t sector, uint8_t* buffer);

  // Reads `count` bytes at file offset `offset` (from m_nStartSector) through the one-sector window.
  // False when any of them lies beyond the end of the medium or cannot be read.
  bool ReadFileBytes(uint64_t offset, void* out, size_t count);
  // The same bytes without a copy where it can: a pointer into the device's read-ahead window when that
  // delivers all of them (at most 64 KiB; valid until the next read through the device), else read into
  // `scratch` by ReadFileBytes. Null when ReadFileBytes would answer false.
  const uint8_t* MapFileBytes(uint64_t offset, size_t count, uint8_t* scratch);
  bool LoadFileU8(uint64_t offset, uint8_t& v) { return ReadFileBytes(offset, &v, 1); }
  bool LoadFileLE16(uint64_t offset, uint16_t& v);
  bool LoadFileLE32(uint64_t offset, uint32_t& v);
  bool LoadFileLE64(uint64_t offset, uint64_t& v);
  bool LoadFileBE16(uint64_t offset, uint16_t& v);
  bool LoadFileBE32(uint64_t offset, uint32_t& v);
  bool LoadFileBE64(uint64_t offset, uint64_t& v);
  // Does file offset `offset` lie on the medium?
  bool FileOffsetOnMedium(uint64_t offset) const;

  // Sets the result fields for a file of `size` bytes from m_nStartSector: end sector = the sector holding
  // its last byte (start sector for an empty file).
  void SetMeasuredSize(uint64_t size, std::u16string_view extension);
  // SetMeasuredSize for a format with a size cap: a find longer than `capBytes` is cut to it, ending at
  // start + `capSectors`.
  void SetCappedSize(uint64_t size, uint64_t capBytes, uint64_t capSectors, std::u16string_view extension);

 private:
  uint8_t m_window[kSectorBytes] = {};
  uint64_t m_nWindowSector = UINT64_MAX;
  bool m_bWindowValid = false;
};

// The object behind a group row of the catalogue: no signature, never matches.
class CDummyScanner final : public CBaseScanner {
 public:
  int MatchHeader(const uint8_t*, uint32_t, int32_t) override { return 0; }
  int MeasureFile(const uint8_t*) override { return 0; }
};

}  // namespace kovra
