#include "scanners/media/SWFScanner.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "core/bytes/Endian.h"

namespace kovra {

CSWFScanner::CSWFScanner() { SetSignature({'W', 'S'}); }

int CSWFScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector, 1)) return 0;
  if (sector[0] != 'C' && sector[0] != 'F' && sector[0] != 'Z') return 0;
  m_strExtension = u"swf";
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

uint64_t CSWFScanner::InflatedEnd(uint32_t length) {
  // The movie after the 8-byte header is one zlib stream; it is inflated (the output thrown away) until it
  // ends. It may not unpack to more than the stated length, and the packed bytes read are bounded too.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  std::vector<uint8_t> in(kInflateStep), out(kInflateStep);
  const uint64_t packedLimit = uint64_t(length) + kPackedSlack;
  uint64_t offset = kHeaderBytes, unpacked = 0, end = 0;
  int rc = Z_OK;
  while (rc == Z_OK && offset < packedLimit && !CancelRequested()) {
    if (z.avail_in == 0) {
      const uint64_t onMedium = MediumBytes() - std::min(MediumBytes(), m_nStartSector * kSectorBytes);
      const size_t count = size_t(std::min<uint64_t>(in.size(), onMedium > offset ? onMedium - offset : 0));
      if (count == 0 || !ReadFileBytes(offset, in.data(), count)) break;
      z.next_in = in.data();
      z.avail_in = uInt(count);
    }
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const uInt before = z.avail_in;
    rc = inflate(&z, Z_NO_FLUSH);
    offset += before - z.avail_in;
    unpacked += out.size() - z.avail_out;
    if (unpacked + kHeaderBytes > length) break;
    if (rc == Z_STREAM_END) end = offset;
  }
  inflateEnd(&z);
  return end;
}

int CSWFScanner::MeasureFile(const uint8_t* sector) {
  const uint32_t length = LoadLE32(sector + 4);
  if (length == 0 || length >= kLengthLimit) return 0;
  m_bStatedLength = false;
  m_ownRanges.clear();
  if (sector[0] == 'C') {
    if (const uint64_t end = InflatedEnd(length)) {
      m_nFileSize = end;
      m_nEndSector = m_nStartSector + end / kSectorBytes;
      return 1;
    }
  }
  // Uncompressed, LZMA, or a zlib stream that does not unpack to its end (damaged, or written over by
  // newer files, which the engine then looks for): the stated length.
  m_bStatedLength = true;
  m_ownRanges.assign(1, {0, kHeaderBytes});
  m_nFileSize = length;
  // A compressed movie is stored shorter than its length; the scan resumes about where it may end.
  m_nEndSector = m_nStartSector + (sector[0] == 'F' ? length / kSectorBytes : length / kSectorBytes / 3);
  return 1;
}

}  // namespace kovra
