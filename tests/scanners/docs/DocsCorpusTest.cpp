// The real documents and archives of the sample corpus, each placed twice among random data (once at a
// chunk's sixth sector, once at a chunk's last sector so that it runs across the chunk boundary), carved
// with its own catalogue label.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/CarveHarness.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

// Samples the scanners' rules turn down, and the rule.
const std::map<std::string, std::string> kExpectedRejections = {
    {"docx/word2016-capitalized.docx", "the entry after _rels/.rels is word/document.xml, not the relationships"},
    {"pptx/powerpoint2010-withmaster.pptx", "the entry after _rels/.rels is slide2's relationships, not slide1's"},
    {"pptx/powerpoint2016-smartart.pptx", "the entry after _rels/.rels is ppt/presentation.xml"},
    {"pdf/distiller-linearized-xrefstream.pdf", "cross-reference streams only: startxref past sector 3 first"},
    {"pdf/pdftex-xrefstream.pdf", "cross-reference stream only: startxref past sector 3 first"},
    {"rar/rar3-header-encrypted.rar", "encrypted headers: the block after the archive header is unreadable"},
    {"rar/rar3-subblock.rar", "a service block (type 7A) before the file header"},
    {"rar/rar5-compressed.rar", "RAR 5 marker (07 01): never matched"},
    {"rar/rar5-header-encrypted.rar", "RAR 5 marker (07 01): never matched"},
    {"rar/rar5-multiarchive.part01.rar", "RAR 5 marker (07 01): never matched"},
    {"rar/rar5-multiple-files.rar", "RAR 5 marker (07 01): never matched"},
    {"rar/rar5-solid.rar", "RAR 5 marker (07 01): never matched"},
    {"rar/rar5-win32.rar", "RAR 5 marker (07 01): never matched"},
};

struct Placed {
  std::string m_strSample;
  uint64_t m_nSector;
  uint64_t m_nBytes;
};

uint64_t Sectors(uint64_t bytes) { return (bytes + 511) / 512; }

class DocsCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(DocsCorpus, EveryAcceptedSampleIsCarvedWholeAtBothPositions) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const std::string folder = GetParam();
  std::vector<std::filesystem::path> samples;
  for (const auto& e : std::filesystem::directory_iterator(corpus / folder)) samples.push_back(e.path());
  std::sort(samples.begin(), samples.end());
  ASSERT_FALSE(samples.empty()) << "no samples in " << folder;

  MediumBuilder medium(64, 7);
  std::vector<Placed> placed;
  uint64_t cursor = 1;
  for (const auto& path : samples) {
    const auto bytes = ReadWholeFile(path);
    const std::string name = folder + "/" + path.filename().string();
    const uint64_t atChunkStart = (cursor + 63) / 64 * 64 + 5;
    cursor = atChunkStart + Sectors(bytes.size()) + 3;
    const uint64_t acrossBoundary = cursor + (63 - cursor % 64);  // a chunk's last sector
    cursor = acrossBoundary + Sectors(bytes.size()) + 3;
    for (uint64_t sector : {atChunkStart, acrossBoundary}) {
      medium.Place(sector, bytes);
      placed.push_back({name, sector, bytes.size()});
    }
  }
  medium.Place(cursor + 64, std::vector<uint8_t>(512, 0x5A));  // random data after the last sample

  std::string label = folder;
  std::transform(label.begin(), label.end(), label.begin(), ::toupper);
  const CarveResult r = Carve(medium.Bytes(), {label});

  size_t accepted = 0;
  for (const auto& p : placed) {
    const Find* f = r.At(p.m_nSector);
    const auto rejection = kExpectedRejections.find(p.m_strSample);
    if (rejection != kExpectedRejections.end()) {
      EXPECT_EQ(f, nullptr) << p.m_strSample << " at " << p.m_nSector << " expected rejected: " << rejection->second;
      continue;
    }
    ++accepted;
    ASSERT_NE(f, nullptr) << p.m_strSample << " not found at sector " << p.m_nSector;
    EXPECT_EQ(f->m_strExtension, folder) << p.m_strSample;
    EXPECT_GE(f->m_nSize, p.m_nBytes) << p.m_strSample << " cut short";
    EXPECT_LE(f->m_nSize, Sectors(p.m_nBytes) * 512) << p.m_strSample << " claims sectors after it";
    EXPECT_EQ(f->m_nEnd, p.m_nSector + (f->m_nSize - 1) / 512) << p.m_strSample;
  }
  // Anything else found must be a part of a rejected sample (a ZIP's tail whose local header happens to
  // start a sector, for one), lying wholly inside it.
  for (const auto& f : r.m_finds) {
    const bool atSample = std::any_of(placed.begin(), placed.end(), [&](const Placed& p) {
      return p.m_nSector == f.m_nStart && !kExpectedRejections.count(p.m_strSample);
    });
    const bool insideRejected = std::any_of(placed.begin(), placed.end(), [&](const Placed& p) {
      return kExpectedRejections.count(p.m_strSample) && f.m_nStart > p.m_nSector &&
             f.m_nStart * 512 + f.m_nSize <= p.m_nSector * 512 + p.m_nBytes;
    });
    EXPECT_TRUE(atSample || insideRejected) << f.m_strName << " at " << f.m_nStart << " size " << f.m_nSize;
  }
  EXPECT_GE(r.m_finds.size(), accepted);
}

INSTANTIATE_TEST_SUITE_P(Folders, DocsCorpus,
                         ::testing::Values("doc", "xls", "ppt", "vsd", "docx", "xlsx", "pptx", "eip", "zip", "pdf",
                                           "rar"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace kovra::test
