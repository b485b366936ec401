#include "scanners/image/WebPScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {
namespace {

bool FourCC(const uint8_t* at, const char* text) { return std::memcmp(at, text, 4) == 0; }

constexpr uint64_t kHeaderBytes = 12;  // "RIFF", size, "WEBP"

}  // namespace

CWebPScanner::CWebPScanner() { SetSignature({'R', 'I', 'F', 'F'}); }

int CWebPScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector) || !FourCC(sector + 8, "WEBP")) return 0;
  const uint8_t* chunk = sector + kHeaderBytes;
  if (!FourCC(chunk, "VP8 ") && !FourCC(chunk, "VP8L") && !FourCC(chunk, "VP8X")) return 0;
  // The first chunk lies inside the stated size.
  const uint64_t rest = LoadLE32(sector + 4);
  if (rest < 4 + 8 || uint64_t(LoadLE32(chunk + 4)) + 8 > rest - 4) return 0;
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CWebPScanner::MeasureFile(const uint8_t* sector) {
  const uint64_t size = uint64_t(LoadLE32(sector + 4)) + 8;
  SetMeasuredSize(size, u"webp");
  // The header states the length. Its chunk headers (and an animation frame's own header, whose image
  // chunks follow inside it) are the file's own; the image data is not.
  m_bStatedLength = true;
  m_nStatedFrom = 0;
  m_ownRanges.assign(1, {0, kHeaderBytes});
  uint64_t offset = kHeaderBytes;
  for (int k = 0; k < kMaxChunks && offset + 8 <= size; ++k) {
    uint8_t head[8];
    if (!ReadFileBytes(offset, head, sizeof head)) break;
    const uint64_t length = LoadLE32(head + 4);
    if (FourCC(head, "ANMF")) {
      // An animation frame: 16 bytes of frame header, then the frame's own chunks.
      m_ownRanges.emplace_back(offset, offset + 8 + 16);
      offset += 8 + 16;
      continue;
    }
    const bool image = FourCC(head, "VP8 ") || FourCC(head, "VP8L") || FourCC(head, "ALPH");
    m_ownRanges.emplace_back(offset, image ? offset + 8 : offset + 8 + length + (length & 1));
    offset += 8 + length + (length & 1);
  }
  return 1;
}

}  // namespace kovra
