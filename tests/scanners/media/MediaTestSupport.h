#pragma once
// Helpers for the media scanner tests: a byte writer for crafted files, and a way to run one scanner on a
// memory medium directly (for cancellation and result fields the engine does not show).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include <optional>

#include <gtest/gtest.h>

#include "core/BaseScanner.h"
#include "tests/support/CarveHarness.h"
#include "tests/support/MemoryDevice.h"

namespace kovra::test {

class Bytes {
 public:
  Bytes& Text(const std::string& s) { m_b.insert(m_b.end(), s.begin(), s.end()); return *this; }
  Bytes& U8(uint8_t v) { m_b.push_back(v); return *this; }
  Bytes& BE16(uint16_t v) { return U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
  Bytes& BE24(uint32_t v) { return U8(uint8_t(v >> 16)).U8(uint8_t(v >> 8)).U8(uint8_t(v)); }
  Bytes& BE32(uint32_t v) { return BE16(uint16_t(v >> 16)).BE16(uint16_t(v)); }
  Bytes& BE64(uint64_t v) { return BE32(uint32_t(v >> 32)).BE32(uint32_t(v)); }
  Bytes& LE16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
  Bytes& LE32(uint32_t v) { return LE16(uint16_t(v)).LE16(uint16_t(v >> 16)); }
  Bytes& LE64(uint64_t v) { return LE32(uint32_t(v)).LE32(uint32_t(v >> 32)); }
  Bytes& Raw(const std::vector<uint8_t>& v) { m_b.insert(m_b.end(), v.begin(), v.end()); return *this; }
  Bytes& Fill(size_t n, uint8_t v = 0x5A) { m_b.insert(m_b.end(), n, v); return *this; }
  // Pads with `v` up to absolute length `n`.
  Bytes& PadTo(size_t n, uint8_t v = 0x5A) { if (m_b.size() < n) Fill(n - m_b.size(), v); return *this; }
  Bytes& PutBE32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) m_b[at + i] = uint8_t(v >> (24 - 8 * i));
    return *this;
  }
  size_t Size() const { return m_b.size(); }
  operator std::vector<uint8_t>() const { return m_b; }
  std::vector<uint8_t> m_b;
};

// Runs `scanner` on `medium` for the file at 512-byte sector `start` as the engine would (chunk
// bookkeeping included) with the given state word; every read from byte `failFrom` on fails. Returns
// MeasureFile's answer, or -1 when MatchHeader said no.
struct DirectRun {
  std::unique_ptr<NIMB_CDiskDrive> m_pDrive;
  ScanState m_state;
  int Run(CBaseScanner& scanner, std::vector<uint8_t> medium, uint64_t start, uint32_t stateWord = kStateScanning,
          uint64_t failFrom = UINT64_MAX) {
    m_pDrive = std::make_unique<NIMB_CDiskDrive>();
    m_pDrive->AttachDevice(std::make_unique<FailingDevice>(std::move(medium), failFrom));
    m_state.m_nState = stateWord;
    scanner.Attach(m_pDrive.get(), &m_state);
    const uint64_t chunk = start / kChunkSectors * kChunkSectors;
    uint8_t sector[kSectorBytes] = {};
    m_pDrive->ReadBytesAt(sector, kSectorBytes, start * kSectorBytes);
    m_pDrive->MoveDevicePointer(int64_t((chunk + kChunkSectors) * kSectorBytes), 0);
    if (!scanner.MatchHeader(sector, uint32_t(chunk), int32_t(start - chunk))) return -1;
    return scanner.MeasureFile(sector);
  }
};

// The sample script's output folder in the build tree, made on first use; empty when the tools it needs
// (ffmpeg, lame, oggenc, sox) are absent.
inline std::filesystem::path GeneratedMediaDir() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path out = std::filesystem::path(KOVRA_BINARY_DIR) / "test-samples" / "media";
    if (!std::filesystem::exists(out / ".complete")) {
      const std::string command = "bash \"" KOVRA_SOURCE_DIR "/tests/fixtures/make_media_samples.sh\" \"" +
                                  out.string() + "\" >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0 || !std::filesystem::exists(out / ".complete")) return std::filesystem::path();
    }
    return out;
  }();
  return dir;
}

// Carves `file` placed at `start` on a medium of `sectors` random sectors with row `label` ticked, and
// checks what stands at `start`: nothing when `extension` is null, else a find with that extension and size.
inline std::optional<Find> ExpectCarved(const std::vector<uint8_t>& file, const std::string& label, uint64_t start,
                                        const char* extension, uint64_t size, uint64_t sectors = 200) {
  auto r = Carve(MediumBuilder(sectors).Place(start, file).Bytes(), {label});
  const Find* f = r.At(start);
  if (!extension) {
    EXPECT_EQ(f, nullptr);
    return std::nullopt;
  }
  EXPECT_NE(f, nullptr);
  if (!f) return std::nullopt;
  EXPECT_EQ(f->m_strExtension, extension);
  EXPECT_EQ(f->m_nSize, size);
  return *f;
}

// A crafted file and what a scanner should make of it.
struct ScannerCase {
  const char* m_pszName;
  std::vector<uint8_t> m_file;
  int m_nAnswer;  // -1 no match, 0 rejected, 1 found
  uint64_t m_nSize = 0;
  const char16_t* m_pszExtension = u"";
};

// Runs each case through a new Scanner(args...) at two positions, one across a chunk boundary, with random
// bytes after the file. With `stated`, a find must also be marked as of stated length.
template <typename Scanner, typename... Args>
void RunScannerCases(const std::vector<ScannerCase>& cases, bool stated, Args... args) {
  for (const auto& c : cases) {
    for (uint64_t start : {3u, 63u}) {
      SCOPED_TRACE(std::string(c.m_pszName) + " at " + std::to_string(start));
      Scanner scanner(args...);
      DirectRun run;
      const int answer = run.Run(scanner, MediumBuilder(start + 300).Place(start, c.m_file).Bytes(), start);
      EXPECT_EQ(answer, c.m_nAnswer);
      if (answer != 1 || c.m_nAnswer != 1) continue;
      EXPECT_EQ(scanner.m_nFileSize, c.m_nSize);
      EXPECT_EQ(scanner.m_nEndSector, start + (c.m_nSize - 1) / 512);
      EXPECT_EQ(scanner.GetExtension(), c.m_pszExtension);
      if (stated) {
        EXPECT_TRUE(scanner.m_bStatedLength);
      }
    }
  }
}

}  // namespace kovra::test
