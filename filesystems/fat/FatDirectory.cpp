#include "filesystems/fat/FatDirectory.h"

#include <cstring>

#include "core/bytes/Endian.h"
#include "core/bytes/FileTime.h"
#include "filesystems/fat/CodePage437.h"

namespace kovra {
namespace {

constexpr size_t kEntry = 32;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrLabel = 0x08;
constexpr uint8_t kAttrSubfolder = 0x10;

bool IsDotEntry(const uint8_t* e, const char* name11) { return std::memcmp(e, name11, 11) == 0; }

uint32_t FirstCluster(const uint8_t* e, uint8_t kind) {
  // FAT12 and FAT16 keep other data in the high half (it is 0 on the volumes our formatters write).
  const uint32_t high = kind == 2 ? uint32_t(LoadLE16(e + 0x14)) << 16 : 0;
  return high | LoadLE16(e + 0x1A);
}

void ResetLongName(FatFolderParse& p) {
  p.m_strLongName.clear();
  p.m_bLongName = false;
}

// Adds the characters of one long-name entry in front of the name collected so far.
void TakeLongNamePart(const uint8_t* e, FatFolderParse& p) {
  static constexpr size_t kOffsets[13] = {0x01, 0x03, 0x05, 0x07, 0x09, 0x0E, 0x10,
                                          0x12, 0x14, 0x16, 0x18, 0x1C, 0x1E};
  const uint8_t checksum = e[0x0D];
  // A live entry with the "last part" flag starts a new name; so does a change of checksum.
  const bool starts = e[0] != kDeleted && (e[0] & 0x40) != 0;
  if (p.m_bLongName && (starts || checksum != p.m_nLongChecksum)) ResetLongName(p);
  std::u16string part;
  bool ended = false;
  for (size_t off : kOffsets) {
    const char16_t c = char16_t(LoadLE16(e + off));
    ended = c == 0;
    if (c == 0 || c == 0xFFFF) break;
    part.push_back(c);
  }
  // A NUL ends the name: the parts after it (read before this one) are not part of it.
  if (ended) p.m_strLongName = std::move(part);
  else p.m_strLongName.insert(0, part);
  p.m_bLongName = true;
  p.m_nLongChecksum = checksum;
}

}  // namespace

NodeTimes FatEntryTimes(const uint8_t* e) {
  NodeTimes times;
  times.m_nCreated = DosStampToFileTime(LoadLE16(e + 0x10), LoadLE16(e + 0x0E), e[0x0D]);
  times.m_nModified = DosStampToFileTime(LoadLE16(e + 0x18), LoadLE16(e + 0x16));
  times.m_nAccessed = DosStampToFileTime(LoadLE16(e + 0x12), 0);
  times.m_bLocal = true;
  return times;
}

bool LooksLikeFolderCluster(const uint8_t* buffer, size_t length, uint8_t kind, uint32_t totalClusters) {
  if (length < kEntry || buffer[0] == '.') return false;
  bool ended = false;
  for (size_t off = 0; off + kEntry <= length; off += kEntry) {
    const uint8_t* e = buffer + off;
    if (ended || e[0] == 0) {
      ended = true;
      for (size_t i = 0; i < kEntry; ++i)
        if (e[i] != 0) return false;
      continue;
    }
    const uint8_t attr = e[0x0B];
    if (attr == kAttrLongName) {
      const uint8_t order = e[0] & 0x1F;
      const bool orderOk = e[0] == kDeleted || ((e[0] & 0xA0) == 0 && order >= 1 && order <= 20);
      if (!orderOk || e[0x0C] != 0 || LoadLE16(e + 0x1A) != 0) return false;
      continue;
    }
    if ((attr & 0xC0) != 0 || (attr & kAttrLabel) != 0) return false;
    for (size_t i = 0; i < 11; ++i) {
      const uint8_t c = e[i];
      if (i == 0 && (c == kDeleted || c == 0x05)) continue;
      if (c < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) return false;
    }
    if (e[0] == ' ') return false;
    const uint8_t caseFlags = e[0x0C];
    if (caseFlags != 0x00 && caseFlags != 0x08 && caseFlags != 0x10 && caseFlags != 0x18) return false;
    if (uint64_t(FirstCluster(e, kind)) > uint64_t(totalClusters) + 1) return false;
    if ((attr & kAttrSubfolder) != 0 && LoadLE32(e + 0x1C) != 0) return false;
  }
  return true;
}

uint8_t FatShortNameChecksum(const uint8_t* name11) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + name11[i]);
  return sum;
}

std::u16string FatShortName(const uint8_t* e) {
  const uint8_t caseFlags = e[0x0C];
  auto widen = [](uint8_t b, bool lower) -> char16_t {
    if (lower && b >= 'A' && b <= 'Z') b = uint8_t(b - 'A' + 'a');
    return CodePage437ToUnicode(b);
  };
  size_t baseLen = 8;
  while (baseLen > 0 && e[baseLen - 1] == ' ') --baseLen;
  size_t extLen = 3;
  while (extLen > 0 && e[8 + extLen - 1] == ' ') --extLen;
  std::u16string name;
  for (size_t i = 0; i < baseLen; ++i) {
    uint8_t b = e[i];
    if (i == 0 && b == 0x05) b = 0xE5;  // a name that really starts with 0xE5
    name.push_back(widen(b, caseFlags & 0x08));
  }
  if (extLen) {
    name.push_back(u'.');
    for (size_t i = 0; i < extLen; ++i) name.push_back(widen(e[8 + i], caseFlags & 0x10));
  }
  if (e[0] == kDeleted && !name.empty()) name[0] = u'X';
  return name;
}

int ParseFatDirectoryEntries(const uint8_t* buffer, size_t length, FsNode* folder, FatFolderParse& p) {
  size_t off = 0;
  const bool first = p.m_bFirstBuffer;
  p.m_bFirstBuffer = false;
  if (first && length >= 2 * kEntry && IsDotEntry(buffer, ".          ") &&
      IsDotEntry(buffer + kEntry, "..         ")) {
    const uint32_t self = FirstCluster(buffer, p.m_nKind);
    uint32_t parent = FirstCluster(buffer + kEntry, p.m_nKind);
    if (parent == 0) parent = p.m_nKind;  // ".." of a folder in the root
    const bool sound = self == folder->m_nId && parent == folder->m_nParentId &&
                       LoadLE16(buffer + kEntry + 0x10) == folder->m_nCreatedDate;
    // The test spots clusters of a deleted folder that were reused; a live folder is read whatever its dot
    // entries say.
    if (!sound && !folder->InUse()) {
      p.m_bNotThisFolder = true;
      return 1;
    }
    if (p.m_pTree) p.m_pTree->FindOrAddDirectory(folder);
    off = 2 * kEntry;
  }

  for (; off + kEntry <= length; off += kEntry) {
    const uint8_t* e = buffer + off;
    const uint8_t attr = e[0x0B];
    if (e[0] == 0) {
      ResetLongName(p);
      return 1;
    }
    // Bits 0x40 and 0x80 are never set in a sound entry; folder + label is no entry either.
    if (attr > 0x3F || attr == 0x18) {
      ResetLongName(p);
      return 1;
    }
    if (attr == kAttrLongName) {
      if (e[0x0C] == 0) TakeLongNamePart(e, p);
      else ResetLongName(p);
      continue;
    }

    // A short entry: it takes the long name collected in front of it when the checksums agree (for a
    // deleted entry the first byte is gone, so only the long-name entries' own agreement counts).
    std::u16string longName;
    const bool hadLong = p.m_bLongName;
    if (hadLong && (e[0] == kDeleted || FatShortNameChecksum(e) == p.m_nLongChecksum))
      longName = std::move(p.m_strLongName);
    ResetLongName(p);

    const uint32_t cluster = FirstCluster(e, p.m_nKind);
    const uint8_t caseFlags = e[0x0C];
    const bool sane = cluster > p.m_nKind && uint64_t(cluster) <= uint64_t(p.m_nTotalClusters) + 1 &&
                      cluster != folder->m_nId && attr <= 0x38 && attr != 0x18 && !(attr & kAttrLabel) &&
                      (caseFlags == 0x00 || caseFlags == 0x08 || caseFlags == 0x10 || caseFlags == 0x18);
    if (!sane) {
      if (cluster != 0) ++p.m_nSkipped;
      continue;
    }
    FsNode* node = NewFsNode(*folder);
    SetFsNodeName(*node, longName.empty() ? FatShortName(e) : longName);
    node->m_nCreatedDate = LoadLE16(e + 0x10);
    node->m_nModifiedDate = LoadLE16(e + 0x12);
    FsNodeDetails(*node).m_times = FatEntryTimes(e);
    node->m_nId = cluster;
    node->m_nParentId = folder->m_nId;
    const bool isFolder = (attr & kAttrSubfolder) != 0;
    node->m_nSize = isFolder ? 0 : LoadLE32(e + 0x1C);
    node->m_nAttributes = uint8_t((isFolder ? kFsFolder : 0) | (e[0] == kDeleted ? 0 : kFsInUse));
    if (folder->m_nAttributes == kFsFolder) node->m_nAttributes &= uint8_t(~kFsInUse);
    PushFrontChild(folder, node);
    ++p.m_nEntries;
  }
  return 0;
}

}  // namespace kovra
