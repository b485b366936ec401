#include "scanners/media/AVIScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {
namespace {

bool FourCC(const uint8_t* at, const char* text) { return std::memcmp(at, text, 4) == 0; }

}  // namespace

CAVIScanner::CAVIScanner() { SetSignature({'R', 'I', 'F', 'F'}); }

int CAVIScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  m_bRf64 = FourCC(sector, "RF64") && FourCC(sector + 8, "WAVE") && FourCC(sector + 12, "ds64");
  if (m_bRf64) {
    m_strExtension = u"wav";
    StandOnHeader(chunkStartSector, indexInChunk);
    return 1;
  }
  if (!SectorStartsWithSignature(sector)) return 0;
  if (FourCC(sector + 8, "AVI ")) {
    if (!FourCC(sector + 12, "LIST") && !FourCC(sector + 12, "JUNK")) return 0;
    m_strExtension = u"avi";
  } else if (FourCC(sector + 8, "WAVE")) {
    m_strExtension = u"wav";
  } else {
    return 0;
  }
  StandOnHeader(chunkStartSector, indexInChunk);

  // The codec code is tested whatever the form type, without walking the chunks.
  const uint8_t* handler = sector + kHandlerOffset;
  if (FourCC(handler, "divx") || FourCC(handler, "DX50") || FourCC(handler, "Divx")) m_strExtension = u"DIVX";
  if (FourCC(handler, "XVID") || FourCC(handler, "xvid") || FourCC(handler, "Xvid")) m_strExtension = u"XVID";
  return 1;
}

int CAVIScanner::MeasureFile(const uint8_t* sector) {
  const uint64_t rest = m_bRf64 ? LoadLE64(sector + kRf64SizeOffset) : LoadLE32(sector + 4);
  if (rest == 0 || rest > kRf64SizeLimit) return 0;
  m_nFileSize = rest + 8;
  // A WAVE file's length is stated, and its samples hold no other files: what begins inside the claimed
  // extent, past its chunk headers and the chunks other than the samples, is a newer file written over it.
  m_bStatedLength = m_strExtension == u"wav";
  m_ownRanges.clear();
  if (m_bStatedLength) {
    m_ownRanges.emplace_back(0, 12);
    uint64_t offset = 12;
    for (int k = 0; k < kMaxWaveChunks && offset + 8 <= m_nFileSize; ++k) {
      uint8_t id[4];
      uint32_t size = 0;
      if (!ReadFileBytes(offset, id, 4) || !LoadFileLE32(offset + 4, size)) break;
      const uint64_t end = offset + 8 + size + (size & 1);
      m_ownRanges.emplace_back(offset, FourCC(id, "data") ? offset + 8 : end);
      offset = end;
    }
  }
  // The sector after the file when its length is a whole number of sectors.
  m_nEndSector = m_nStartSector + m_nFileSize / kSectorBytes;
  return 1;
}

}  // namespace kovra
