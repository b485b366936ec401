#include "filesystems/exfat/ExFatEntries.h"

#include "core/bytes/Endian.h"
#include "core/bytes/FileTime.h"

namespace kovra {
namespace {

constexpr size_t kEntry = 32;

void ClearSet(ExFatFolderParse& p) {
  p.m_bInSet = false;
  p.m_nRemaining = 0;
  p.m_nFlags = 0;
  p.m_nModifiedDate = 0;
  p.m_nAccessedDate = 0;
  p.m_times = {};
  p.m_nNameLength = 0;
  p.m_bStream = false;
  p.m_nSize = 0;
  p.m_nFirstCluster = 0;
  p.m_strName.clear();
}

// Files go in front of the folder's children. A folder whose first cluster is already among the folder's
// child folders (a folder deleted and a new one on its cluster) stays one node: the later one's dates and
// name win.
void PlaceNode(FsNode* folder, FsNode* node) {
  if (node->IsFolder()) {
    for (FsNode* c = folder->m_pFirstChild; c; c = c->m_pNextSibling) {
      if (!c->IsFolder() || c->m_nId != node->m_nId) continue;
      if (node->m_nCreatedDate >= c->m_nCreatedDate) {
        c->m_nCreatedDate = node->m_nCreatedDate;
        c->m_nAttributes = node->m_nAttributes;
        TakeFsNodeName(*c, *node);
        TakeFsNodeDetails(*c, *node);
      }
      FreeFsNode(node);
      return;
    }
  }
  PushFrontChild(folder, node);
}

// The set is complete: make its node. Returns false on a cancel request.
bool CompleteSet(FsNode* folder, ExFatFolderParse& p) {
  const uint32_t first = p.m_nFirstCluster;
  const bool sound = p.m_bStream && first > p.m_nRootCluster &&
                     uint64_t(first) <= uint64_t(p.m_nTotalClusters) + 1 && first != folder->m_nId;
  if (!sound) {
    if (p.m_bStream && first) ++p.m_nDropped;
    ClearSet(p);
    return true;
  }
  FsNode* node = NewFsNode(*folder);
  std::u16string name = std::move(p.m_strName);
  if (name.size() > p.m_nNameLength) name.resize(p.m_nNameLength);
  SetFsNodeName(*node, name);
  node->m_nAttributes = p.m_nFlags;
  node->m_nCreatedDate = p.m_nModifiedDate;
  node->m_nModifiedDate = p.m_nAccessedDate;
  FsNodeDetails(*node).m_times = p.m_times;
  node->m_nSize = (p.m_nFlags & kFsFolder) ? 0 : p.m_nSize;
  node->m_nFolderBytes = (p.m_nFlags & kFsFolder) ? p.m_nSize : 0;
  node->m_nId = first;
  node->m_nParentId = folder->m_nId;
  node->m_pParent = folder;
  ClearSet(p);

  if (p.m_pHighestCluster && p.m_nTotalClusters) {
    if (first > *p.m_pHighestCluster) *p.m_pHighestCluster = first;
    uint64_t percent = uint64_t(*p.m_pHighestCluster) * 100 / p.m_nTotalClusters;
    if (percent > 90) percent = 90;
    if (percent && p.m_pObserver) p.m_pObserver->OnScanPercent(uint32_t(percent));
  }
  if (p.m_pState && p.m_pState->CheckCancel()) {
    FreeFsNode(node);
    return false;
  }
  if (!folder->InUse()) node->m_nAttributes &= uint8_t(~kFsInUse);
  if (p.m_pState && !node->IsFolder()) p.m_pState->m_nFound.fetch_add(1, std::memory_order_relaxed);
  PlaceNode(folder, node);
  ++p.m_nEntries;
  return true;
}

}  // namespace

bool LooksLikeExFatFolderCluster(const uint8_t* buffer, size_t length) {
  bool ended = false, sound = false;
  for (size_t off = 0; off + kEntry <= length; off += kEntry) {
    const uint8_t type = buffer[off];
    if (ended || type == 0x00) {
      if (type != 0x00) return false;
      ended = true;
      continue;
    }
    switch (type) {
      case 0x85: case 0x05: {
        // A set that lies wholly in the cluster must carry its checksum (taken with the in-use types).
        const size_t count = buffer[off + 1];
        if (count < 2 || count > 18) return false;
        if (off + (count + 1) * kEntry > length) break;
        uint16_t sum = 0;
        for (size_t i = 0; i < (count + 1) * kEntry; ++i) {
          if (i == 2 || i == 3) continue;
          const uint8_t b = i % kEntry == 0 ? uint8_t(buffer[off + i] | 0x80) : buffer[off + i];
          sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
        }
        if (sum != LoadLE16(buffer + off + 2)) return false;
        sound = true;
        break;
      }
      case 0xC0: case 0x40: case 0xC1: case 0x41:
      case 0x81: case 0x82: case 0x83: case 0xA0: case 0xA1: case 0xA2:
      case 0xE0: case 0xE1: case 0x60: case 0x61:
        break;
      default:
        return false;
    }
  }
  return sound;
}

NodeTimes ExFatEntryTimes(const uint8_t* e) {
  struct Stamp {
    size_t m_nAt, m_nTenMs, m_nOffset;
    uint64_t NodeTimes::*m_pField;
  };
  static constexpr Stamp kStamps[3] = {{0x08, 0x14, 0x16, &NodeTimes::m_nCreated},
                                       {0x0C, 0x15, 0x17, &NodeTimes::m_nModified},
                                       {0x10, SIZE_MAX, 0x18, &NodeTimes::m_nAccessed}};
  NodeTimes times;
  bool allUtc = true;
  for (const Stamp& s : kStamps) {
    bool utc = false;
    const uint8_t tenMs = s.m_nTenMs == SIZE_MAX ? 0 : e[s.m_nTenMs];
    times.*s.m_pField = ExFatStampToFileTime(LoadLE32(e + s.m_nAt), tenMs, e[s.m_nOffset], &utc);
    if (times.*s.m_pField && !utc) allUtc = false;
  }
  if (!allUtc) {
    // One clock for all three: the wall-clock times as written.
    for (const Stamp& s : kStamps)
      times.*s.m_pField =
          ExFatStampToFileTime(LoadLE32(e + s.m_nAt), s.m_nTenMs == SIZE_MAX ? 0 : e[s.m_nTenMs], 0, nullptr);
  }
  times.m_bLocal = !allUtc || (!times.m_nCreated && !times.m_nModified && !times.m_nAccessed);
  return times;
}

int ParseExFatEntries(const uint8_t* buffer, size_t length, FsNode* folder, ExFatFolderParse& p) {
  for (size_t off = 0; off + kEntry <= length; off += kEntry) {
    const uint8_t* e = buffer + off;
    const uint8_t type = e[0];
    switch (type) {
      case 0x85:
      case 0x05: {  // File (in use, deleted): a new set
        ClearSet(p);
        const uint32_t attributes = LoadLE32(e + 0x04);
        if (attributes > 0x37 || attributes == 0x18) return 1;
        p.m_bInSet = true;
        p.m_nRemaining = e[0x01];
        p.m_nModifiedDate = uint16_t(LoadLE32(e + 0x0C) >> 16);
        p.m_nAccessedDate = uint16_t(LoadLE32(e + 0x10) >> 16);
        p.m_times = ExFatEntryTimes(e);
        p.m_nFlags = uint8_t(((attributes & 0x10) ? kFsFolder : 0) | (type == 0x85 ? kFsInUse : 0));
        if (p.m_nRemaining < 2) ClearSet(p);  // a set needs its stream and at least one name entry
        break;
      }
      case 0xC0:
      case 0x40:  // Stream Extension
        if (!p.m_bInSet || p.m_bStream) {
          ClearSet(p);
          break;
        }
        p.m_bStream = true;
        p.m_nNameLength = e[0x03];
        p.m_nSize = LoadLE64(e + 0x08);
        p.m_nFirstCluster = LoadLE32(e + 0x14);
        if (e[0x01] == 1) p.m_nFlags |= kFsChainValid;
        --p.m_nRemaining;
        break;
      case 0xC1:
      case 0x41:  // File Name
        if (!p.m_bInSet || !p.m_bStream) {
          ClearSet(p);
          break;
        }
        for (size_t i = 0; i < 15 && p.m_strName.size() < p.m_nNameLength; ++i)
          p.m_strName.push_back(char16_t(LoadLE16(e + 2 + 2 * i)));
        if (--p.m_nRemaining == 0 && !CompleteSet(folder, p)) return 1;
        break;
      case 0xE0:
      case 0xE1:
      case 0x60:
      case 0x61:  // vendor secondaries belong to the set without naming anything
        if (p.m_bInSet && --p.m_nRemaining == 0 && !CompleteSet(folder, p)) return 1;
        break;
      case 0x00:  // end of the folder's entries
        ClearSet(p);
        return 0;
      default:  // bitmap, up-case table, label, GUID, padding and other entries name no file
        ClearSet(p);
        break;
    }
  }
  return 0;
}

}  // namespace kovra
