// The real documents and archives of the sample corpus, each placed twice among random data (once at a
// chunk's sixth sector, once at a chunk's last sector so that it runs across the chunk boundary): carved
// with its own catalogue label in the engine, and with the whole group through the built `kovra` program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "tests/support/CarveHarness.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

namespace fs = std::filesystem;

const char* const kFolders[] = {"doc", "xls", "ppt", "vsd", "docx", "xlsx", "pptx", "eip", "zip", "pdf", "rar"};

// Samples the scanners' rules turn down, and the rule.
const std::map<std::string, std::string> kExpectedRejections = {
    {"rar/rar3-header-encrypted.rar", "encrypted headers: the block after the archive header is unreadable"},
    {"rar/rar5-header-encrypted.rar", "encrypted headers: the blocks after the encryption header are unreadable"},
};

// Samples whose file holds zeros after the archive's own end (a volume padded to its set size), and how
// many: the find ends where the archive does.
const std::map<std::string, uint64_t> kTrailingPadding = {
    {"rar/rar5-multiarchive.part01.rar", 9},
};

struct Placed {
  std::string m_strSample;  // folder/name
  uint64_t m_nSector;
  std::vector<uint8_t> m_bytes;
  bool Rejected() const { return kExpectedRejections.count(m_strSample) != 0; }
  // The bytes of the file that belong to it.
  uint64_t Length() const {
    const auto padding = kTrailingPadding.find(m_strSample);
    return m_bytes.size() - (padding == kTrailingPadding.end() ? 0 : padding->second);
  }
};

uint64_t Sectors(uint64_t bytes) { return (bytes + 511) / 512; }

// Places every sample of `folders` twice on `medium`.
std::vector<Placed> PlaceSamples(const fs::path& corpus, const std::vector<std::string>& folders, MediumBuilder& medium) {
  std::vector<Placed> placed;
  uint64_t cursor = 1;
  for (const auto& folder : folders) {
    std::vector<fs::path> samples;
    for (const auto& e : fs::directory_iterator(corpus / folder)) samples.push_back(e.path());
    std::sort(samples.begin(), samples.end());
    EXPECT_FALSE(samples.empty()) << "no samples in " << folder;
    for (const auto& path : samples) {
      const auto bytes = ReadWholeFile(path);
      const uint64_t atChunkStart = (cursor + 63) / 64 * 64 + 5;
      const uint64_t afterFirst = atChunkStart + Sectors(bytes.size()) + 3;
      const uint64_t atChunkEnd = afterFirst + (63 - afterFirst % 64);
      for (uint64_t sector : {atChunkStart, atChunkEnd}) {
        medium.Place(sector, bytes);
        placed.push_back({folder + "/" + path.filename().string(), sector, bytes});
      }
      cursor = atChunkEnd + Sectors(bytes.size()) + 3;
    }
  }
  medium.Place(cursor + 64, std::vector<uint8_t>(512, 0x5A));  // random data after the last sample
  return placed;
}

// Each accepted sample found at its sector with its folder's extension and a size that holds it whole and
// claims no sector after it; each rejected one not found; anything else found lies inside a rejected
// sample (a ZIP's tail whose local header happens to start a sector, for one).
void CheckFinds(const std::vector<Placed>& placed, const std::vector<Find>& finds) {
  auto at = [&](uint64_t sector) -> const Find* {
    for (const auto& f : finds)
      if (f.m_nStart == sector) return &f;
    return nullptr;
  };
  for (const auto& p : placed) {
    SCOPED_TRACE(p.m_strSample + " at sector " + std::to_string(p.m_nSector));
    const Find* f = at(p.m_nSector);
    if (p.Rejected()) {
      EXPECT_EQ(f, nullptr) << "expected rejected: " << kExpectedRejections.at(p.m_strSample);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_strExtension, p.m_strSample.substr(0, p.m_strSample.find('/')));
    EXPECT_GE(f->m_nSize, p.Length()) << "cut short";
    EXPECT_LE(f->m_nSize, Sectors(p.m_bytes.size()) * 512) << "claims sectors after it";
    EXPECT_EQ(f->m_nEnd, p.m_nSector + (f->m_nSize - 1) / 512);
  }
  for (const auto& f : finds) {
    const bool atSample = std::any_of(placed.begin(), placed.end(),
                                      [&](const Placed& p) { return p.m_nSector == f.m_nStart && !p.Rejected(); });
    const bool insideRejected = std::any_of(placed.begin(), placed.end(), [&](const Placed& p) {
      return p.Rejected() && f.m_nStart > p.m_nSector &&
             f.m_nStart * 512 + f.m_nSize <= p.m_nSector * 512 + p.m_bytes.size();
    });
    EXPECT_TRUE(atSample || insideRejected) << f.m_strName << " at " << f.m_nStart << " size " << f.m_nSize;
  }
}

class DocsCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(DocsCorpus, EveryAcceptedSampleIsCarvedWholeAtBothPositions) {
  KOVRA_REQUIRE_CORPUS(corpus);
  MediumBuilder medium(64, 7);
  const auto placed = PlaceSamples(corpus, {GetParam()}, medium);
  std::string label = GetParam();
  std::transform(label.begin(), label.end(), label.begin(), ::toupper);
  CheckFinds(placed, Carve(medium.Bytes(), {label}).m_finds);
}

INSTANTIATE_TEST_SUITE_P(Folders, DocsCorpus, ::testing::ValuesIn(kFolders),
                         [](const auto& info) { return std::string(info.param); });

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(DocsCorpusCli, ScanLostRecoversEverySampleWhole) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const fs::path kovra = fs::path(KOVRA_BINARY_DIR) / "bin" / "kovra";
  if (!fs::exists(kovra)) GTEST_SKIP() << "the kovra program is not built; skipping";
  const fs::path dir = fs::temp_directory_path() / ("kovra-docs-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);

  MediumBuilder medium(64, 9);
  const auto placed = PlaceSamples(corpus, {std::begin(kFolders), std::end(kFolders)}, medium);
  const auto image = medium.Bytes();
  std::ofstream(dir / "docs.img", std::ios::binary).write((const char*)image.data(), std::streamsize(image.size()));

  const std::string command = "'" + kovra.string() + "' scan lost '" + (dir / "docs.img").string() +
                              "' --formats docs,EIP --json --recover '" + (dir / "out").string() + "' >'" +
                              (dir / "scan.json").string() + "' 2>/dev/null </dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

  // The finds from the printed tree, each checked against the bytes recovered for it.
  std::vector<Find> finds;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
    if (!node.value("folder", true)) {
      const std::string path = node.at("path");
      Find f{path.substr(path.rfind('.') + 1), path, node.at("start"), node.at("end"), node.at("size")};
      const std::string recovered = Slurp(dir / "out" / path);
      EXPECT_EQ(recovered.size(), f.m_nSize) << path;
      for (const auto& p : placed)
        if (p.m_nSector == f.m_nStart)
          EXPECT_EQ(recovered.substr(0, p.Length()), std::string(p.m_bytes.begin(), p.m_bytes.begin() + long(p.Length())))
              << path;
      finds.push_back(f);
    }
    for (const auto& child : node.value("children", nlohmann::json::array())) walk(child);
  };
  walk(nlohmann::json::parse(Slurp(dir / "scan.json")).at("tree"));
  CheckFinds(placed, finds);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kovra::test
