// Reports of scans: DFXML whose byte runs point at the bytes that were recovered (hashed while writing),
// CSV and the per-format summary, for a carved card and an NTFS volume made by the NTFS tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::RunKovra;
using kovra::test::SlurpFile;

class Reports : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("kovra-report-" + std::to_string(::getpid()));
    fs::remove_all(s_dir);
    fs::create_directories(s_dir);
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  static std::string Shell(const std::string& command) {
    const std::string out = (s_dir / "shell.txt").string();
    std::system((command + " >'" + out + "' 2>&1").c_str());
    return SlurpFile(out);
  }
  // The report is well-formed XML, and valid DFXML where the schema is at hand.
  static void ExpectValidDfxml(const fs::path& report) {
    if (std::system("command -v xmllint >/dev/null") != 0) return;
    EXPECT_EQ(Shell("xmllint --noout '" + report.string() + "' && echo ok"), "ok\n");
    if (const char* schema = std::getenv("KOVRA_DFXML_SCHEMA"))
      EXPECT_NE(Shell("xmllint --noout --schema '" + std::string(schema) + "' '" + report.string() + "'")
                    .find("validates"),
                std::string::npos);
  }
  static std::string CheckRuns(const fs::path& report, const fs::path& image) {
    return Shell("python3 '" KOVRA_SOURCE_DIR "/tests/cli/check_dfxml_runs.py' '" + report.string() + "' '" +
                 image.string() + "'");
  }

  static fs::path s_dir;
};

fs::path Reports::s_dir;

TEST_F(Reports, NtfsRunsPointAtTheRecoveredBytesSaveForCompressedFiles) {
  ASSERT_EQ(std::system(("gunzip -c '" KOVRA_SOURCE_DIR "/tests/fixtures/ntfs/ntfs-tools.img.gz' >'" +
                         (s_dir / "ntfs.img").string() + "'")
                            .c_str()),
            0);
  const auto r = RunKovra(s_dir, "scan deleted ntfs.img --recover ntfs-out --report ntfs.xml");
  // The filler files deleted before fragmented.txt took their clusters are written, but counted apart.
  ASSERT_EQ(r.m_nExit, 5) << r.m_strErr;
  EXPECT_NE(r.m_strErr.find("(228 overwritten, 0 partly overwritten)"), std::string::npos) << r.m_strErr;
  ExpectValidDfxml(s_dir / "ntfs.xml");
  std::istringstream check(CheckRuns(s_dir / "ntfs.xml", s_dir / "ntfs.img"));
  int good = 0, bad = 0, without = 0;
  check >> good >> bad >> without;
  EXPECT_GT(good, 400);
  // Compressed files are stored as compressed units: their runs hold those, not the file's bytes.
  for (std::string path; check >> path;) EXPECT_EQ(path.rfind("Data/Compressed/", 0), 0u) << path;
  EXPECT_LE(bad, 3);
  const std::string xml = SlurpFile(s_dir / "ntfs.xml");
  EXPECT_NE(xml.find("<unalloc>1</unalloc>"), std::string::npos);  // deleted files are told apart
  EXPECT_NE(xml.find("<alloc>1</alloc>"), std::string::npos);
  EXPECT_NE(xml.find("<mtime>20"), std::string::npos);  // full UTC times: "<mtime>2024-...Z</mtime>"
  EXPECT_NE(xml.find("Z</crtime>"), std::string::npos);
}

TEST_F(Reports, CarvedScanReportsInEveryFormatWithHashesOfTheWrittenFiles) {
  ASSERT_EQ(std::system(("python3 '" KOVRA_SOURCE_DIR "/scripts/make_sample_image.py' '" + s_dir.string() +
                         "' --size-mib 4 >/dev/null")
                            .c_str()),
            0);
  const auto scan = RunKovra(s_dir, "scan lost sample-card.img --formats JPG --recover card-out --report card.xml "
                                    "--save card.kvi");
  ASSERT_EQ(scan.m_nExit, 0) << scan.m_strErr;
  ExpectValidDfxml(s_dir / "card.xml");
  EXPECT_EQ(CheckRuns(s_dir / "card.xml", s_dir / "sample-card.img"), "6 0 0\n");
  // The hash in the report is the hash of the file on disk.
  const std::string md5 = Shell("md5sum '" + (s_dir / "card-out/FileType/jpeg/file2.jpeg").string() + "'").substr(0, 32);
  EXPECT_NE(SlurpFile(s_dir / "card.xml").find(">" + md5 + "<"), std::string::npos);

  // A report of the saved scan, without recovery: runs, no hashes.
  ASSERT_EQ(RunKovra(s_dir, "report card.kvi --out card.csv").m_nExit, 0);
  const std::string csv = SlurpFile(s_dir / "card.csv");
  EXPECT_EQ(csv.rfind("path,state,size,modified,created,byte_runs,runs_complete,recovered,md5,sha256,condition,original_path,output_name\n", 0),
            0u);
  EXPECT_NE(csv.find("FileType/jpeg/file0.jpeg,carved,96006,,,1079808+96006,yes,no,,,good,,\n"), std::string::npos) << csv;
  ASSERT_EQ(RunKovra(s_dir, "recover card.kvi --out again FileType/jpeg/file0.jpeg --report again.txt").m_nExit, 0);
  const std::string text = SlurpFile(s_dir / "again.txt");
  EXPECT_NE(text.find("jpeg                6           623336          0          1        0"), std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(s_dir / "again.txt.part"));
}

}  // namespace
