/*
 * Walks a result tree with an explicit stack and gives undated carved files the capture time found
 * in their own bytes on the drive. The name's extension picks the reader, a lambda turns file
 * offsets into drive offsets, and the time found becomes the node's modification time, so a second
 * run passes over files already dated.
 */
#include "recovery/FindTimes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/NodeDetails.h"
#include "core/bytes/Utf16.h"
#include "recovery/CaptureTime.h"
#include "scanners/FormatCatalogue.h"

namespace kovra {

size_t FillCaptureTimes(ResultNode& root, NIMB_CDiskStorageMd& drive, std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  size_t dated = 0;
  std::vector<ResultNode*> pending{&root};
  while (!pending.empty()) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    ResultNode* node = pending.back();
    pending.pop_back();
    for (ResultNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
    if (node->IsFolder() || node->m_nOrigin != kOriginCarved || node->m_nSize == 0) continue;
    if (const NodeDetails* details = FindNodeDetails(*node); details && details->m_times.m_nModified) continue;
    const std::u16string_view name = node->Name();
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) continue;
    const ECaptureTime reader = CaptureTimeOfExtension(Utf16ToUtf8(name.substr(dot + 1)));
    if (reader == ECaptureTime::None) continue;
    // The find is read as one contiguous run; m_nStart counts 512-byte units, so start 10 with
    // data offset 4 begins at byte 5124.
    const uint64_t first = node->m_nStart * 512 + node->m_nDataOffset, size = node->m_nSize;
    const ByteReader read = [&](uint64_t offset, void* buffer, size_t n) -> size_t {
      if (offset >= size) return 0;
      const int64_t got = drive.ReadBytesAt(buffer, size_t(std::min<uint64_t>(n, size - offset)), first + offset);
      return got > 0 ? size_t(got) : 0;
    };
    const std::optional<int64_t> taken = CaptureTimeOf(reader, read, size);
    if (!taken || *taken <= 0) continue;
    NodeTimes& times = NodeDetailsOf(*node).m_times;
    // Seconds become 100-ns units shifted to the file-time epoch; the result is UTC, hence the
    // cleared local flag.
    times.m_nModified = uint64_t(*taken) * 10'000'000 + kFileTimeUnixEpoch;
    times.m_bLocal = false;
    ++dated;
  }
  return dated;
}

}  // namespace kovra
