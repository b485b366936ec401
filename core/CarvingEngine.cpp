#include "core/CarvingEngine.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/bytes/Utf16.h"

namespace kovra {
namespace {

bool FirstEightBytesZero(const uint8_t* sector) {
  uint64_t v;
  std::memcpy(&v, sector, 8);
  return v == 0;
}

ResultNode* GroupFor(ResultNode* fileType, const std::u16string& extension) {
  ResultNode* group = FindChildByName(fileType, extension);
  if (!group) {
    AddFolderChild(fileType, extension);
    group = fileType->m_pLastChild;
  }
  return group;
}

// The first sector from `first` (after `start`) up to `last` where a file begins that another scanner (or the same)
// accepts and measures to an end on the medium, outside the ranges `own` (file offsets from `start`, sorted)
// that the find at `start` accounts for itself; 0 when there is none. An own range of a sector or less
// that begins at the sector is the find's own there (a header, an IFD, the first byte of data it points
// to). A file that begins inside any other own range (a value such as a maker note, which may hold a
// preview, or a short value that reaches into the sector from before it) but runs past its end cannot be
// held by it, and counts too: the value's stated length ran over newer files. The sectors are read in
// chunks.
uint64_t FirstFileWrittenOver(NIMB_CDiskStorageMd& device, const CScannerList& scanners, ScanState& state,
                              uint64_t start, uint64_t first, uint64_t last,
                              const std::vector<std::pair<uint64_t, uint64_t>>& own) {
  std::vector<uint8_t> block(kChunkBytes);
  uint8_t sector[kSectorBytes];
  const uint64_t mediumBytes = device.SizeInBytes();
  auto ownRange = [&own](uint64_t offset) -> const std::pair<uint64_t, uint64_t>* {
    // `own` is sorted and its ranges are disjoint: only the last one starting at or before `offset` may
    // cover it.
    auto it = std::upper_bound(own.begin(), own.end(), std::make_pair(offset, UINT64_MAX));
    return it != own.begin() && offset < std::prev(it)->second ? &*std::prev(it) : nullptr;
  };
  for (uint64_t k = first; k <= last;) {
    if (state.CheckCancel()) return 0;
    std::fill(block.begin(), block.end(), 0);
    const uint64_t count = std::min<uint64_t>(kChunkSectors, last - k + 1);
    device.ReadBytesAt(block.data(), size_t(count * kSectorBytes), k * kSectorBytes);
    for (uint64_t j = 0; j < count; ++j, ++k) {
      const uint8_t* s = block.data() + j * kSectorBytes;
      if (FirstEightBytesZero(s) || scanners.CandidatesFor(s).empty()) continue;
      const uint64_t offset = (k - start) * kSectorBytes;
      const auto* range = ownRange(offset);
      if (range && range->first == offset && range->second - range->first <= kSectorBytes) continue;
      for (CBaseScanner* scanner : scanners.CandidatesFor(s)) {
        std::memcpy(sector, s, kSectorBytes);
        const uint64_t chunk = k - k % kChunkSectors;
        if (!scanner->MatchHeader(sector, uint32_t(chunk), int32_t(k - chunk))) continue;
        if (!scanner->MeasureFile(sector) || int64_t(scanner->m_nFileSize) <= 0) continue;
        if (scanner->m_nFileSize > mediumBytes - k * kSectorBytes) continue;  // not whole on the medium
        if (range && offset + scanner->m_nFileSize <= range->second) continue;  // held by the value
        return k;
      }
    }
  }
  return 0;
}

// What one scanner's find at a sector amounts to, before it is filed: where the file begins and ends on
// the medium (512-byte sectors) and how many of its bytes are kept.
struct Find {
  CBaseScanner* m_pScanner = nullptr;
  std::u16string m_strExtension;
  uint64_t m_nSize = 0;
  uint64_t m_nStart = 0;
  uint64_t m_nEnd = 0;
};

Find FindOf(CBaseScanner& scanner) {
  return Find{&scanner, scanner.GetExtension(), scanner.m_nFileSize, scanner.m_nStartSector, scanner.m_nEndSector};
}

// The scanner's own ranges, overlapping ones merged; ranges that only touch stay apart.
std::vector<std::pair<uint64_t, uint64_t>> MergedOwnRanges(const CBaseScanner& scanner) {
  std::vector<std::pair<uint64_t, uint64_t>> own;
  auto ranges = scanner.m_ownRanges;
  std::sort(ranges.begin(), ranges.end());
  for (const auto& r : ranges) {
    if (!own.empty() && r.first < own.back().second) own.back().second = std::max(own.back().second, r.second);
    else own.push_back(r);
  }
  return own;
}

// A length the header states may cover newer files written over the rest of an old one: the find ends
// where the first of them begins.
void CutAtFilesWrittenOver(Find& find, NIMB_CDiskStorageMd& device, const CScannerList& scanners, ScanState& state,
                           uint64_t total) {
  if (!find.m_pScanner->m_bStatedLength || find.m_nEnd <= find.m_nStart + 1) return;
  const auto own = MergedOwnRanges(*find.m_pScanner);
  // Up to the sector holding the find's last byte (some formats end one sector later).
  const uint64_t last = std::min({find.m_nEnd, find.m_nStart + (find.m_nSize - 1) / kSectorBytes, total - 1});
  const uint64_t first = find.m_nStart + 1 + find.m_pScanner->m_nStatedFrom / kSectorBytes;
  if (const uint64_t over = FirstFileWrittenOver(device, scanners, state, find.m_nStart, first, last, own)) {
    find.m_nSize = std::min(find.m_nSize, (over - find.m_nStart) * kSectorBytes);
    find.m_nEnd = over - 1;
  }
}

// A find that claims to run past the medium's end is cut off there: its size is what the medium holds,
// and its end sector lies past the last sector, which marks it as cut off (IsCutOffByMediumEnd). A whole
// find that fills the medium to its last byte ends on it.
void ClipAtMediumEnd(Find& find, uint64_t mediumBytes, uint64_t total) {
  const uint64_t startByte = find.m_nStart * kSectorBytes;
  if (startByte < mediumBytes && find.m_nSize > mediumBytes - startByte) {
    find.m_nSize = mediumBytes - startByte;
    find.m_nEnd = std::max(find.m_nEnd, total);
  } else if (startByte + find.m_nSize == mediumBytes && find.m_nEnd >= total) {
    find.m_nEnd = total - 1;
  }
}

// Files the find below its extension's group as "file<number>.<extension>".
void FileInTree(const Find& find, ResultNode* group, uint32_t number) {
  ResultNode* file = NewChild(group);
  SetBuiltName(*file, Utf8ToUtf16("file" + std::to_string(number) + "." + Utf16ToUtf8(find.m_strExtension)));
  file->m_nOrigin = kOriginCarved;
  file->m_nSize = find.m_nSize;
  file->m_nStart = find.m_nStart;
  file->m_nEnd = find.m_nEnd;
}

// How many sectors past the find's first sector the pass resumes: at the file's end sector; after a find
// inside one sector, at the next sector, where the next file may begin right after it. A find that claims
// to end beyond the medium cannot be whole here (a damaged size or offset): it is kept, but jumping past
// the end would give up every file after it, so scanning goes on at the next sector.
uint64_t SectorsToResume(const Find& find, uint64_t total) {
  if (find.m_nEnd >= total) return 1;
  return std::max<uint64_t>(find.m_nEnd > find.m_nStart ? find.m_nEnd - find.m_nStart : 0, 1);
}

// What asking the scanners about one sector gave.
struct SectorOutcome {
  bool m_bStopped = false;  // a cancel was seen before the sector was fully examined
  bool m_bClaimed = false;  // a scanner matched and measured it (m_find.m_pScanner says which)
  Find m_find;
};

// Offers `sector` (the engine's own copy) to its candidate scanners in list order; the first that matches
// and measures it claims it.
SectorOutcome AskScanners(const CScannerList& scanners, ScanState& state, const uint8_t* sector, uint64_t chunkStart,
                          uint64_t index) {
  SectorOutcome outcome;
  for (CBaseScanner* scanner : scanners.CandidatesFor(sector)) {
    if (state.CheckCancel()) {
      outcome.m_bStopped = true;
      return outcome;
    }
    if (scanner->MatchHeader(sector, uint32_t(chunkStart), int32_t(index)) && scanner->MeasureFile(sector)) {
      outcome.m_bClaimed = true;
      outcome.m_find = FindOf(*scanner);
      return outcome;
    }
    if (state.CheckCancel()) {
      outcome.m_bStopped = true;
      return outcome;
    }
  }
  return outcome;
}

}  // namespace

int RunCarvingScan(NIMB_CDiskStorageMd& device, const CScannerList& scanners, ScanState& state,
                   ResultNode* fileType, IScanObserver* observer, uint64_t startSector, uint32_t firstFileNumber,
                   IChunkSink* sink) {
  std::vector<uint8_t> chunk(kChunkBytes);
  uint8_t sectorCopy[kSectorBytes];
  uint32_t fileCounter = firstFileNumber;

  // The engine counts in 512-byte units whatever the device's own sector size.
  const uint64_t total = (device.SizeInBytes() + kSectorBytes - 1) / kSectorBytes;
  state.m_nProgressTotal = total;
  state.m_nProgressDone = std::min(startSector, total);
  state.m_nFound = firstFileNumber;  // a continued scan counts on from its files
  if (total == 0) return 1;

  // The chunk is used in place in the device's read-ahead window when it was delivered whole; near the
  // end of the medium or after a read error it is copied into the engine's buffer, the missing part zero.
  auto mapChunk = [&](uint64_t s) -> const uint8_t* {
    size_t available = 0;
    const uint8_t* mapped = device.MapBytes(s * kSectorBytes, kChunkBytes, available);
    if (mapped && available == kChunkBytes) return mapped;
    std::memset(chunk.data(), 0, chunk.size());
    if (mapped) std::memcpy(chunk.data(), mapped, available);
    return chunk.data();
  };

  while (state.m_nProgressDone.load() < total) {
    if (state.CheckCancel()) return 1;
    const uint64_t s = state.m_nProgressDone.load();
    const uint8_t* data = mapChunk(s);
    if (sink) sink->OnChunkRead(s, data, std::min<uint64_t>(kChunkSectors, total - s));

    uint64_t i = 0;
    bool stopped = false;
    while (i < kChunkSectors && !stopped) {
      const uint8_t* sector = data + i * kSectorBytes;
      if (scanners.Empty() || FirstEightBytesZero(sector) || scanners.CandidatesFor(sector).empty()) {
        ++i;
        continue;
      }
      // Scanners read the device themselves, which may move the window under `data`: they get their own
      // copy of the sector, and the chunk is mapped again afterwards if the window moved.
      std::memcpy(sectorCopy, sector, kSectorBytes);
      const uint64_t generation = device.WindowGeneration();
      SectorOutcome outcome = AskScanners(scanners, state, sectorCopy, s, i);
      uint64_t next = i + 1;
      if (outcome.m_bClaimed) {
        Find& find = outcome.m_find;
        ResultNode* group = GroupFor(fileType, find.m_strExtension);  // also for a find of no bytes
        if (int64_t(find.m_nSize) > 0) {
          CutAtFilesWrittenOver(find, device, scanners, state, total);
          ClipAtMediumEnd(find, device.SizeInBytes(), total);
          FileInTree(find, group, fileCounter++);
          state.m_nFound.fetch_add(1, std::memory_order_relaxed);
          next = i + SectorsToResume(find, total);
        }
      }
      if (data != chunk.data() && device.WindowGeneration() != generation && next < kChunkSectors) data = mapChunk(s);
      stopped = outcome.m_bStopped;
      if (!stopped) i = next;
    }
    state.m_nProgressDone = std::min(s + i, total);
    if (observer) observer->OnScanProgress(state);
    if (stopped) return 1;
  }
  return 1;
}

uint32_t NextCarvedFileNumber(const ResultNode& fileType) {
  uint32_t next = 0;
  for (const ResultNode* group = fileType.m_pFirstChild; group; group = group->m_pNextSibling)
    for (const ResultNode* file = group->m_pFirstChild; file; file = file->m_pNextSibling) {
      const std::u16string_view name = file->Name();
      if (name.rfind(u"file", 0) != 0) continue;
      uint64_t number = 0;
      size_t k = 4;
      for (; k < name.size() && name[k] >= u'0' && name[k] <= u'9' && number <= UINT32_MAX; ++k)
        number = number * 10 + uint64_t(name[k] - u'0');
      if (k > 4 && number < UINT32_MAX) next = std::max(next, uint32_t(number) + 1);
    }
  return next;
}

int ScanThreadProc(ScanJob& job) {
  if (job.m_nMethod == RecoveryMethod::Lost) {
    if (!*job.m_ppRoot) *job.m_ppRoot = CreateResultRoot();
    ResultNode* fileType = job.m_bResume ? FindChildByName(*job.m_ppRoot, u"FileType") : nullptr;
    if (!fileType) fileType = InstallFileTypeNode(*job.m_ppRoot);
    job.m_pDevice->MoveDevicePointer(0, 0);
    static const CScannerList kNoScanners;
    RunCarvingScan(*job.m_pDevice, job.m_pScanners ? *job.m_pScanners : kNoScanners, *job.m_pState, fileType,
                   job.m_pObserver, job.m_bResume ? job.m_nResumeSector : 0,
                   job.m_bResume ? NextCarvedFileNumber(*fileType) : 0, job.m_pChunkSink);
    const uint32_t word = job.m_pState->m_nState.load();
    if (job.m_fnAfterCarving && word != kStateCancelRequested && word != kStateStopped)
      job.m_fnAfterCarving(job, *fileType);
    if (job.m_fnContentCheck && word != kStateCancelRequested && word != kStateStopped)
      job.m_checkTotals = RunConditionChecks(*fileType, *job.m_pDevice, job.m_fnContentCheck, *job.m_pState,
                                             job.m_pObserver);
  } else if (job.m_fnDeletedScan) {
    job.m_fnDeletedScan(job);
  }
  job.m_pState->m_nState = kStateIdle;
  if (job.m_pObserver) job.m_pObserver->OnScanFinished();
  return 0;
}

}  // namespace kovra
