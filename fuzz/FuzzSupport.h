#pragma once
// What the libFuzzer harnesses share: media made from fuzz input (raw, or the sparse form that reaches big
// volumes with few bytes), a scratch output folder, and the property checks run after every recovery.
//
// Sparse form: "KSP1", one byte sector shift (9..12; other values mean 9), one byte of flags (unused), a
// 32-bit little-endian medium size in sectors; then records of a 32-bit sector number, a 16-bit byte count
// and that many bytes, which are placed at that sector (later records overwrite earlier ones). Everything
// not written reads as zeros. Input without the magic is the medium itself.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/BlockDevice.h"
#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"
#include "core/bytes/Endian.h"
#include "recovery/RecoverTree.h"
#include "session/ScanInfo.h"

namespace kovra::fuzz {

// Stops the process with a message: a broken property is a finding like a crash.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "PROPERTY BROKEN: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// A medium held in 4 KiB pages; pages never written read as zeros, so a large medium costs only what the
// input placed on it. Optionally fails every read that touches bytes from `failFrom` on.
class PagedDevice : public IBlockDevice {
 public:
  static constexpr uint64_t kPage = 4096;
  PagedDevice(uint64_t size, uint32_t sectorSize) : m_nSize(size), m_nSectorSize(sectorSize) {}

  void Write(uint64_t offset, const uint8_t* data, size_t count) {
    if (offset >= m_nSize) return;
    count = size_t(std::min<uint64_t>(count, m_nSize - offset));
    while (count > 0) {
      auto& page = m_pages[offset / kPage];
      if (page.empty()) page.assign(kPage, 0);
      const size_t at = size_t(offset % kPage);
      const size_t n = std::min<size_t>(count, kPage - at);
      std::memcpy(page.data() + at, data, n);
      offset += n;
      data += n;
      count -= n;
    }
  }

  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= m_nSize) return 0;
    const size_t n = size_t(std::min<uint64_t>(count, m_nSize - offset));
    if (offset + n > m_nFailFrom) return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t done = 0; done < n;) {
      const uint64_t at = offset + done;
      const size_t inPage = size_t(at % kPage);
      const size_t take = std::min<size_t>(n - done, kPage - inPage);
      const auto it = m_pages.find(at / kPage);
      if (it == m_pages.end()) std::memset(out + done, 0, take);
      else std::memcpy(out + done, it->second.data() + inPage, take);
      done += take;
    }
    return int64_t(n);
  }
  uint64_t SizeInBytes() const override { return m_nSize; }
  uint32_t ReportedSectorSize() const override { return m_nSectorSize; }

  uint64_t m_nFailFrom = UINT64_MAX;

 private:
  uint64_t m_nSize;
  uint32_t m_nSectorSize;
  std::unordered_map<uint64_t, std::vector<uint8_t>> m_pages;
};

inline bool IsSparseInput(const uint8_t* data, size_t size) { return size >= 10 && std::memcmp(data, "KSP1", 4) == 0; }

// The medium `data` describes (sparse form or raw), at most `maxBytes` long. Raw input is padded to whole
// sectors of `rawSectorSize`.
inline std::unique_ptr<PagedDevice> MakeDevice(const uint8_t* data, size_t size, uint64_t maxBytes,
                                               uint32_t rawSectorSize = 512) {
  if (!IsSparseInput(data, size)) {
    const uint64_t padded = (uint64_t(size) + rawSectorSize - 1) / rawSectorSize * rawSectorSize;
    auto device = std::make_unique<PagedDevice>(std::min<uint64_t>(std::max<uint64_t>(padded, rawSectorSize), maxBytes),
                                                rawSectorSize);
    device->Write(0, data, size);
    return device;
  }
  const uint32_t shift = data[4] >= 9 && data[4] <= 12 ? data[4] : 9;
  const uint32_t sector = 1u << shift;
  const uint64_t sectors = std::max<uint64_t>(LoadLE32(data + 6), 1);
  auto device = std::make_unique<PagedDevice>(std::min<uint64_t>(sectors << shift, maxBytes / sector * sector), sector);
  size_t at = 10;
  while (at + 6 <= size) {
    const uint64_t first = LoadLE32(data + at);
    const size_t count = std::min<size_t>(LoadLE16(data + at + 4), size - at - 6);
    device->Write(first << shift, data + at + 6, count);
    at += 6 + count;
  }
  return device;
}

// Output files may not grow past this many bytes (larger writes fail as on a full disk); set once.
inline void CapOutputFileSize(uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{rlim_t(bytes), rlim_t(bytes)};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A scratch folder per process, in memory where the system has /dev/shm: `Out()` is the destination,
// and anything appearing beside it is a write outside the destination.
class Sandbox {
 public:
  Sandbox() {
    const char* tmp = std::getenv("KOVRA_FUZZ_TMP");
    std::filesystem::path base = tmp ? tmp : (std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    m_root = base / ("kovra-fuzz-" + std::to_string(::getpid()));
    RemoveLeftovers(base);
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
  }
  ~Sandbox() {
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  std::filesystem::path Out() const { return m_root / "out"; }
  void Reset() {
    std::filesystem::remove_all(Out());
    std::filesystem::create_directory(Out());
  }
  // Nothing but the destination exists in the scratch folder.
  void CheckNothingOutside() const {
    for (const auto& e : std::filesystem::directory_iterator(m_root))
      if (e.path() != Out()) Fail("written outside the destination: " + e.path().string());
  }

 private:
  // The scratch folders of harnesses that stopped on a finding (an abort skips the destructor).
  static void RemoveLeftovers(const std::filesystem::path& base) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("kovra-fuzz-", 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + 11, nullptr, 10);
      if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(e.path(), ec);
    }
  }

  std::filesystem::path m_root;
};

// Stops a recovery (through the cancel request) once it has copied `budget` bytes, so that a medium whose
// entries all claim the whole volume costs bounded time per input.
class ByteBudget : public IScanObserver {
 public:
  explicit ByteBudget(uint64_t budget) : m_nBudget(budget) {}
  void OnScanProgress(const ScanState& state) override {
    if (state.m_nProgressDone > m_nBudget) const_cast<ScanState&>(state).m_nState = kStateCancelRequested;
  }
  void OnScanPercent(uint32_t) override {}
  void OnScanFinished() override {}

 private:
  uint64_t m_nBudget;
};

// Siblings that turn into the same output name, for the message of a broken count.
inline std::string SharedOutputNames(const ResultNode& root) {
  std::string shared;
  std::vector<const ResultNode*> pending{&root};
  while (!pending.empty() && shared.size() < 200) {
    const ResultNode* folder = pending.back();
    pending.pop_back();
    std::unordered_map<std::string, int> seen;
    for (const ResultNode* c = folder->m_pFirstChild; c; c = c->m_pNextSibling) {
      if (++seen[SafeOutputName(c->Name())] == 2) shared += " \"" + SafeOutputName(c->Name()) + "\"";
      pending.push_back(c);
    }
  }
  return shared.empty() ? "" : " (siblings sharing an output name:" + shared + ")";
}

// Recovers the whole tree below `root` into the sandbox and checks what it wrote: nothing outside the
// destination, no file larger than `largest` (the medium, or the volume it claims to hold where a file may be
// larger than what was imaged of it), and as many files on disk as the summary says were created.
inline void RecoverAndCheck(const ResultNode& root, NIMB_CDiskDrive& drive, Sandbox& sandbox, uint64_t budget,
                            uint64_t largest, bool originalLayout = false) {
  sandbox.Reset();
  ScanState state;
  state.m_nState = kStateScanning;
  ByteBudget observer(budget);
  RecoverRequest request;
  request.m_bOriginalLayout = originalLayout;
  request.m_progress.m_pState = &state;
  request.m_progress.m_pObserver = &observer;
  const RecoverSummary summary = RecoverResultTree(root, sandbox.Out(), drive, request);
  // The scratch folder is never full but for the size cap: a full output is a file larger than the medium.
  // Any other stop (the byte budget's cancel, a name the scratch file system refuses) is fine.
  if (summary.m_nStop == RecoveryStop::OutputFull) Fail("recovery abandoned: " + summary.m_strStopMessage);
  sandbox.CheckNothingOutside();
  uint64_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(sandbox.Out())) {
    if (e.is_symlink()) Fail("a link was created: " + e.path().string());
    if (!e.is_regular_file()) continue;
    ++files;
    if (e.file_size() > largest)
      Fail("output " + e.path().string() + " is larger than the medium (" + std::to_string(e.file_size()) + " > " +
           std::to_string(largest) + ")");
  }
  // Every file created is whole, kept as NAME.partial, or written although newer files own its clusters (counted
  // apart from the whole ones), also when the walk was interrupted.
  const uint64_t created =
      summary.m_nFiles + summary.m_nIncomplete + summary.m_nOverwritten + summary.m_nPartlyOverwritten;
  if (files != created)
    Fail("files on disk " + std::to_string(files) + " != files reported " + std::to_string(created) +
         SharedOutputNames(root));
}

// Saves the tree below `root` as a scan-info image and loads it back; the loaded tree must hold the same
// records, names and shape.
inline void CheckSaveLoad(const ScanInfoHeader& header, const ResultNode& root) {
  const std::vector<uint8_t> image = BuildScanInfo(header, root);
  ScanInfoHeader loadedHeader;
  auto loaded = CreateLoadedRoot();
  const ScanInfoOutcome outcome = ParseScanInfo(ByteView(image.data(), image.size()), loadedHeader, *loaded);
  if (!outcome.Ok()) Fail("a saved tree does not load back: " + outcome.m_strMessage);
  if (loadedHeader.m_strDeviceName != header.m_strDeviceName || loadedHeader.m_nDeviceSize != header.m_nDeviceSize)
    Fail("a saved header does not load back");
  std::vector<std::pair<const ResultNode*, const ResultNode*>> pending{{&root, loaded.get()}};
  while (!pending.empty()) {
    auto [a, b] = pending.back();
    pending.pop_back();
    const ResultNode* x = a->m_pFirstChild;
    const ResultNode* y = b->m_pFirstChild;
    for (; x && y; x = x->m_pNextSibling, y = y->m_pNextSibling) {
      const auto ix = x->StoreImage(), iy = y->StoreImage();
      if (ix != iy || x->StoredNameUnits() != y->StoredNameUnits()) {
        size_t at = 0;
        while (at < ix.size() && ix[at] == iy[at]) ++at;
        Fail("a saved node loads back different (record byte " + std::to_string(at) + ", name length " +
             std::to_string(x->m_nNameLength) + " / " + std::to_string(y->m_nNameLength) + ")");
      }
      pending.push_back({x, y});
    }
    if (x || y) Fail("a saved folder loads back with other children");
  }
}

}  // namespace kovra::fuzz
