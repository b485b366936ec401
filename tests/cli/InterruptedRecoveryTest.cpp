// A recovery stopped by SIGINT or SIGTERM inside the copy of a file (raised by the test hook, so no timing
// is involved): the file being written never keeps its final name. It is kept as NAME.partial without the
// recorded date, the summary counts it apart, and the reports mark it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/KovraProcess.h"
#include "tests/support/SampleFiles.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::KovraResult;
using kovra::test::MiniJpeg;
using kovra::test::RunKovra;
using kovra::test::SlurpFile;

TEST(InterruptedRecovery, TheFileBeingWrittenIsKeptAsPartialAndSaidToBe) {
  const fs::path dir = fs::temp_directory_path() / ("kovra-interrupt-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A small photo, then one of 5 MiB: the copy of the second takes three pieces.
  std::string card(8 << 20, '\0');
  std::mt19937 rng(5);
  for (char& c : card) c = char(0x20 + rng() % 0x40);
  const std::string small = MiniJpeg(3000), large = MiniJpeg(5 << 20);
  card.replace(10 * 512, small.size(), small);
  card.replace(1 << 20, large.size(), large);
  std::ofstream(dir / "card.img", std::ios::binary) << card;
  ASSERT_EQ(RunKovra(dir, "scan lost card.img --formats jpg --save card.kvi -q").m_nExit, 0);

  struct Case {
    const char* m_pszSignal;  // of the test hook
    const char* m_pszReport;
  } cases[] = {{"", "r.csv"}, {":TERM", "r.xml"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszSignal);
    const std::string out = std::string("out") + c.m_pszReport;
    const KovraResult r = RunKovra(dir, "recover card.kvi --out " + out + " --report " + c.m_pszReport, 60,
                                   std::string("KOVRA_TEST_INTERRUPT=recover") + c.m_pszSignal + "@" +
                                       std::to_string(small.size() + 1));
    EXPECT_EQ(r.m_nExit, 4) << r.m_strErr;
    const fs::path jpeg = dir / out / "FileType" / "jpeg";
    EXPECT_EQ(fs::file_size(jpeg / "file0.jpeg"), small.size());
    EXPECT_FALSE(fs::exists(jpeg / "file1.jpeg"));
    ASSERT_TRUE(fs::exists(jpeg / "file1.jpeg.partial"));
    EXPECT_LT(fs::file_size(jpeg / "file1.jpeg.partial"), large.size());
    EXPECT_NE(r.m_strErr.find("Recovered 1 file, 3,026 bytes"), std::string::npos) << r.m_strErr;
    EXPECT_NE(r.m_strErr.find("1 file incomplete, kept as \"" + out + "/FileType/jpeg/file1.jpeg.partial\""),
              std::string::npos)
        << r.m_strErr;
    const std::string report = SlurpFile(dir / c.m_pszReport);
    if (std::string(c.m_pszReport) == "r.csv")
      EXPECT_NE(report.find(",partly,"), std::string::npos) << report;
    EXPECT_NE(report.find("file1.jpeg.partial"), std::string::npos) << report;
  }
  fs::remove_all(dir);
}

}  // namespace
