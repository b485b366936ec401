/*
 * Recognises a Standard MIDI file by its "MThd" chunk of stated length 6 and adds up the lengths
 * its tracks state to get the size. MatchHeader must accept the sector first, since MeasureFile
 * does not check the signature again.
 */
#include "scanners/media/MIDIScanner.h"

#include <cstring>

#include "core/bytes/Endian.h"

namespace kovra {

CMIDIScanner::CMIDIScanner() { SetSignature({'M', 'T', 'h', 'd'}); }

int CMIDIScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  if (LoadBE32(sector + 4) != 6) return 0;
  m_strExtension = u"midi";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CMIDIScanner::MeasureFile(const uint8_t* sector) {
  const uint16_t tracks = LoadBE16(sector + 10);
  if (tracks == 0) return 0;
  uint64_t size = 0;
  if (tracks == 1) {
    if (sector[14] != 'M') return 0;
    // 22 is the 14-byte header chunk plus the track's 8-byte id and length, so a stated length of
    // 100 gives 122.
    size = std::memcmp(sector + 14, "MTrk", 4) == 0 ? 22 + uint64_t(LoadBE32(sector + 18)) : kFirstTrackOffset;
    m_strExtension = u"midi";
  } else {
    // Each step needs a chunk starting with "M"; one that is "M" but not "MTrk" holds the walk where it is.
    uint64_t at = kFirstTrackOffset;
    for (uint32_t k = 0; k < tracks; ++k) {
      uint8_t id[4];
      if (!ReadFileBytes(at, id, 1) || id[0] != 'M') return 0;
      if (!ReadFileBytes(at, id, 4) || std::memcmp(id, "MTrk", 4) != 0) continue;
      uint32_t length = 0;
      if (!LoadFileBE32(at + 4, length)) return 0;
      at += 8 + uint64_t(length);
    }
    // Two tracks of 100 and 50 bytes end at 14 + 108 + 58 = 180.
    size = at;
    m_strExtension = u"mid";
  }
  m_nFileSize = size;
  m_nEndSector = m_nStartSector + size / kSectorBytes;
  return 1;
}

}  // namespace kovra
