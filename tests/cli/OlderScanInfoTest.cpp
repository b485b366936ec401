// Scan-info files saved by the build whose catalogue held the first 61 rows (tests/fixtures/kvi, saved from
// the card make-classic-card.py writes, with every one of those rows named in --formats): today's build
// loads them, recovers the same bytes, and goes on with the interrupted one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/Corpus.h"
#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::KovraResult;
using kovra::test::RunKovra;
using kovra::test::SlurpFile;

const fs::path kFixtures = fs::path(KOVRA_SOURCE_DIR) / "tests" / "fixtures" / "kvi";
// These are the 61 names in the order the program reports them. The tests compare the whole
// string, so the order counts as well as the names.
constexpr const char* kFormats =
    "BMP,JPG,PNG,GIF,TIF,TIFF,DNG,PEF,NEF,ARW,3FR,ORF,RAW,RW2,CR2,CRW,SR2,MEF,RICOH,MRW,RAF,X3F,EIP,IIQ,RA,RAM,RM,"
    "WAV,MOV,AVI,ASF,AIFF,WMA,WMV,AIF,MP4,M4V,M4A,3GP,3GPP,QT,OGG,MID,MIDI,AU,SND,FLV,XVID,DIVX,SWF,MP3,PPT,DOC,"
    "XLS,VSD,PPTX,DOCX,XLSX,ZIP,PDF,RAR";

class OlderScanInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path corpus = kovra::test::CorpusDir();
    // A skip in SetUp also skips the test body, but TearDown still runs. m_dir is empty at that
    // point, which is why TearDown checks it before removing anything.
    if (corpus.empty()) GTEST_SKIP() << "sample corpus (../shared/corpus) not found; skipping";
    // The test name is added to the process id so that each test has its own folder, even within
    // one process.
    m_dir = fs::temp_directory_path() / ("kovra-older-kvi-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // The script writes the card image to its last argument and prints one line per sample, which
    // is kept in card.txt: sector, size and path within the corpus.
    const std::string make = "python3 '" + (kFixtures / "make-classic-card.py").string() + "' '" + corpus.string() +
                             "' '" + (m_dir / "card.img").string() + "' > '" + (m_dir / "card.txt").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::istringstream lines(SlurpFile(m_dir / "card.txt"));
    std::string sector, bytes, path;
    while (lines >> sector >> bytes >> path) m_samples.insert(SlurpFile(corpus / path));
    // The set merges equal contents, so 13 also proves that the samples all differ. The tests rely
    // on this when they expect each one exactly once.
    ASSERT_EQ(m_samples.size(), 13u);
    for (const char* kvi : {"classic-card-61-rows.kvi", "classic-card-61-rows-interrupted.kvi"})
      fs::copy_file(kFixtures / kvi, m_dir / kvi);
  }
  void TearDown() override {
    if (!m_dir.empty()) fs::remove_all(m_dir);
  }

  KovraResult Run(const std::string& args) { return RunKovra(m_dir, args, 120); }

  // The contents of the files below `folder`.
  static std::multiset<std::string> FileContents(const fs::path& folder) {
    std::multiset<std::string> contents;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) contents.insert(SlurpFile(e.path()));
    return contents;
  }

  fs::path m_dir;
  std::set<std::string> m_samples;  // the bytes of every sample on the card
};

TEST_F(OlderScanInfo, LoadsAndRecoversEverySampleOnTheCard) {
  const KovraResult shown = Run("show classic-card-61-rows.kvi --json");
  ASSERT_EQ(shown.m_nExit, 0) << shown.m_strErr;
  const nlohmann::json doc = nlohmann::json::parse(shown.m_strOut);
  EXPECT_EQ(doc["files"], 13);
  EXPECT_EQ(doc["formats"], kFormats);

  const KovraResult recovered = Run("recover classic-card-61-rows.kvi --source card.img --out out");
  ASSERT_EQ(recovered.m_nExit, 0) << recovered.m_strErr;
  const auto written = FileContents(m_dir / "out");
  // Thirteen files in all, with each of the 13 samples present once, leaves no room for an extra,
  // cut or altered file.
  EXPECT_EQ(written.size(), 13u);
  for (const std::string& sample : m_samples) EXPECT_EQ(written.count(sample), 1u) << sample.size() << " bytes";
}

TEST_F(OlderScanInfo, AnInterruptedScanGoesOnWithItsRecordedRows) {
  // With --save the finished scan goes into a new file, and the checks below read that one.
  const KovraResult resumed = Run("scan lost card.img --resume classic-card-61-rows-interrupted.kvi --save resumed.kvi");
  ASSERT_EQ(resumed.m_nExit, 0) << resumed.m_strErr;
  EXPECT_NE(resumed.m_strErr.find("going on from sector 70 of 1024"), std::string::npos) << resumed.m_strErr;
  const nlohmann::json doc = nlohmann::json::parse(Run("show resumed.kvi --json").m_strOut);
  EXPECT_EQ(doc["interrupted"], false);
  // No formats are named when resuming, so the list must come from the older file. A build with
  // more rows may not add its own to a scan begun without them.
  EXPECT_EQ(doc["formats"], kFormats);

  const KovraResult recovered = Run("recover resumed.kvi --source card.img --out out");
  ASSERT_EQ(recovered.m_nExit, 0) << recovered.m_strErr;
  const auto written = FileContents(m_dir / "out");
  EXPECT_EQ(written.size(), 13u);
  for (const std::string& sample : m_samples) EXPECT_EQ(written.count(sample), 1u) << sample.size() << " bytes";
}

}  // namespace
