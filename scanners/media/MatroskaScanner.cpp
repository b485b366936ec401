/*
 * Finds Matroska and WebM files by their EBML header and measures them from the Segment element
 * that follows. MatchHeader takes the kind from DocType; MeasureFile then either trusts the
 * Segment's stated size or, when that is unknown, walks the elements until one does not belong.
 * Both paths also record in m_ownRanges the byte ranges known to be the file's own, and in
 * m_nStatedFrom where the length starts to rest on stated sizes alone.
 */
#include "scanners/media/MatroskaScanner.h"

#include <algorithm>
#include <cstring>

namespace kovra {
namespace {

// Ids keep their length marker bits, as ParseElementHeader assembles them, so they compare
// directly with a parsed id.
constexpr uint32_t kEbmlId = 0x1A45DFA3;
constexpr uint32_t kDocTypeId = 0x4282;
constexpr uint32_t kSegmentId = 0x18538067;
constexpr uint32_t kClusterId = 0x1F43B675;

bool IsTopLevel(uint32_t id) {
  switch (id) {
    case 0x114D9B74:  // SeekHead
    case 0x1549A966:  // Info
    case 0x1654AE6B:  // Tracks
    case kClusterId:
    case 0x1C53BB6B:  // Cues
    case 0x1043A770:  // Chapters
    case 0x1254C367:  // Tags
    case 0x1941A469:  // Attachments
    case 0xEC:        // Void
    case 0xBF:        // CRC-32
      return true;
    default:
      return false;
  }
}

// Void and CRC-32 are in both lists, so inside a cluster of unknown size they do not end it.
bool IsClusterChild(uint32_t id) {
  switch (id) {
    case 0xE7:    // Timestamp
    case 0x5854:  // SilentTracks
    case 0xA7:    // Position
    case 0xAB:    // PrevSize
    case 0xA3:    // SimpleBlock
    case 0xA0:    // BlockGroup
    case 0xAF:    // EncryptedBlock
    case 0xEC:    // Void
    case 0xBF:    // CRC-32
      return true;
    default:
      return false;
  }
}

// Length of a variable-length integer from its first byte: 1 to 8, 0 when the byte is 0.
uint32_t VintLength(uint8_t first) {
  // The position of the highest set bit gives the length: 0x1A is 0001 1010, so 4 bytes; 0x42 is
  // 0100 0010, so 2.
  for (uint32_t n = 1; n <= 8; ++n)
    if (first & (0x80 >> (n - 1))) return n;
  return 0;
}

}  // namespace

CMatroskaScanner::CMatroskaScanner() { SetSignature({0x1A, 0x45, 0xDF, 0xA3}); }

// On false, `id` may already be overwritten, while `size` and `headerBytes` are untouched.
bool CMatroskaScanner::ParseElementHeader(const uint8_t* bytes, size_t count, uint32_t& id, uint64_t& size,
                                          uint32_t& headerBytes) {
  if (count == 0) return false;
  const uint32_t idBytes = VintLength(bytes[0]);
  if (idBytes == 0 || idBytes > 4 || count < idBytes + 1) return false;
  id = 0;
  for (uint32_t k = 0; k < idBytes; ++k) id = (id << 8) | bytes[k];
  const uint32_t sizeBytes = VintLength(bytes[idBytes]);
  if (sizeBytes == 0 || count < idBytes + sizeBytes) return false;
  // Unlike the id, the size drops its marker bit: bytes 40 02 are masked with 0x3F and give 2.
  // With 8 bytes the mask is 0, so the value and the all-ones test rest on the other seven.
  uint64_t value = bytes[idBytes] & (0xFF >> sizeBytes);
  bool allOnes = value == (0xFFu >> sizeBytes);
  for (uint32_t k = 1; k < sizeBytes; ++k) {
    value = (value << 8) | bytes[idBytes + k];
    allOnes = allOnes && bytes[idBytes + k] == 0xFF;
  }
  size = allOnes ? kUnknownSize : value;
  headerBytes = idBytes + sizeBytes;
  return true;
}

bool CMatroskaScanner::ElementHeaderAt(uint64_t offset, uint32_t& id, uint64_t& size, uint32_t& headerBytes) {
  uint8_t bytes[12];
  // 12 bytes hold the longest header, a 4-byte id and an 8-byte size. Reading them singly lets a
  // shorter header at the very end of the medium still parse.
  size_t count = 0;
  while (count < sizeof bytes && ReadFileBytes(offset + count, bytes + count, 1)) ++count;
  return ParseElementHeader(bytes, count, id, size, headerBytes);
}

int CMatroskaScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  uint32_t id = 0, headerBytes = 0;
  uint64_t size = 0;
  // Keeps the whole header element inside this sector, so the loop below can index `sector`
  // without further reads.
  if (!ParseElementHeader(sector, kSectorBytes, id, size, headerBytes) || size > kSectorBytes - headerBytes - 12)
    return 0;
  // The header's children: DocType names the kind.
  for (uint64_t at = headerBytes; at < headerBytes + size;) {
    uint32_t childId = 0, childHeader = 0;
    uint64_t childSize = 0;
    if (!ParseElementHeader(sector + at, kSectorBytes - at, childId, childSize, childHeader)) return 0;
    // The child, header and data, lies inside the header element.
    if (childHeader > headerBytes + size - at || childSize > headerBytes + size - at - childHeader) return 0;
    if (childId == kDocTypeId) {
      const char* text = reinterpret_cast<const char*>(sector + at + childHeader);
      // DocType may be padded with zero bytes: "webm" in an 8-byte child still gives 4.
      const size_t n = strnlen(text, size_t(childSize));
      if (n == 8 && std::memcmp(text, "matroska", 8) == 0) m_strExtension = u"mkv";
      else if (n == 4 && std::memcmp(text, "webm", 4) == 0) m_strExtension = u"webm";
      else return 0;
      LocateHeader(chunkStartSector, indexInChunk);
      return 1;
    }
    // A parsed header takes at least 2 bytes, so even an empty child moves the loop on.
    at += childHeader + childSize;
  }
  return 0;
}

// Returns the offset where the walk stopped, or 0 when cancelled. `lastHeaderEnd` keeps the
// caller's value if no element is accepted.
uint64_t CMatroskaScanner::WalkUnknownSegment(uint64_t offset, uint64_t& lastHeaderEnd) {
  bool inCluster = false;  // inside a cluster of unknown size, walking its children
  for (uint64_t k = 0; k < kMaxElements; ++k) {
    if (CancelRequested()) return 0;
    uint32_t id = 0, headerBytes = 0;
    uint64_t size = 0;
    if (!ElementHeaderAt(offset, id, size, headerBytes)) break;
    // Leaving the cluster comes before the top-level test, so the id that ends one cluster, often
    // the next Cluster, is judged as a top-level element in the same step.
    if (inCluster && !IsClusterChild(id)) inCluster = false;
    if (!inCluster && !IsTopLevel(id)) break;
    lastHeaderEnd = offset + headerBytes;
    if (size == kUnknownSize) {
      // Only a cluster's end can be told from its children; another element of unknown size stops
      // the walk at its start.
      if (id != kClusterId) break;
      inCluster = true;
      // Steps over the header alone, so the next round reads the cluster's first child.
      offset += headerBytes;
      continue;
    }
    offset += headerBytes + size;
  }
  return offset;
}

void CMatroskaScanner::AddOwnRanges(uint64_t offset, uint64_t end) {
  for (uint64_t k = 0; k < kMaxElements && offset < end && m_ownRanges.size() < kMaxOwnRanges; ++k) {
    uint32_t id = 0, headerBytes = 0;
    uint64_t size = 0;
    if (!ElementHeaderAt(offset, id, size, headerBytes) || !IsTopLevel(id) || size == kUnknownSize) return;
    const uint64_t next = offset + headerBytes + size;
    // A cluster adds its header alone, other elements their full extent. A cluster at 1000 with a
    // 12-byte header and 5000 bytes of data adds [1000, 1012), and the walk goes on at 6012.
    m_ownRanges.emplace_back(offset, id == kClusterId ? offset + headerBytes : next);
    offset = next;
  }
}

int CMatroskaScanner::MeasureFile(const uint8_t* sector) {
  uint32_t id = 0, headerBytes = 0;
  uint64_t size = 0;
  // The result needs no check: MatchHeader has already parsed this header.
  ParseElementHeader(sector, kSectorBytes, id, size, headerBytes);
  const uint64_t segmentAt = headerBytes + size;
  if (!ElementHeaderAt(segmentAt, id, size, headerBytes) || id != kSegmentId) return 0;
  const uint64_t dataAt = segmentAt + headerBytes;
  const std::u16string extension = m_strExtension;
  m_ownRanges.assign(1, {0, dataAt});
  if (size == kUnknownSize) {
    uint64_t lastHeaderEnd = dataAt;
    const uint64_t end = WalkUnknownSegment(dataAt, lastHeaderEnd);
    // 0 means cancelled; `dataAt` means the Segment held no element the walk accepts.
    if (end == 0 || end == dataAt) return 0;
    SetMeasuredSize(end, extension);
    // Each element is confirmed by the header after it but the last, whose size may run over a newer file.
    m_bStatedLength = true;
    m_ownRanges.assign(1, {0, lastHeaderEnd});
    m_nStatedFrom = lastHeaderEnd;
    return 1;
  }
  if (size > (uint64_t(1) << 56)) return 0;
  SetMeasuredSize(dataAt + size, extension);
  m_bStatedLength = true;
  // The length comes from the Segment's size field alone, so it counts as stated from the first
  // byte.
  m_nStatedFrom = 0;
  AddOwnRanges(dataAt, dataAt + size);
  return 1;
}

}  // namespace kovra
