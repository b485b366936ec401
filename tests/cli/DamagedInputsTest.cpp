// The built program on damaged volumes and scan-info files that used to make it misbehave: each run must
// end, write no more than the medium holds, keep every file it was asked for, and say what went wrong.
// The inputs are the shared damaged samples, used in place (skipped when absent), and small volumes made
// here with the system's FAT tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/Corpus.h"
#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::KovraResult;
using kovra::test::ReproDir;
using kovra::test::RunKovra;

class DamagedInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() /
            ("kovra-damaged-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // Unpacks `gz` into the test folder as `name`.
  fs::path Gunzip(const fs::path& gz, const std::string& name) {
    const fs::path out = m_dir / name;
    const std::string cmd = "gunzip -c '" + gz.string() + "' > '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }

  // Every regular file below `folder` with its size.
  static std::vector<std::pair<fs::path, uintmax_t>> FilesBelow(const fs::path& folder) {
    std::vector<std::pair<fs::path, uintmax_t>> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) files.emplace_back(e.path(), e.file_size());
    return files;
  }

  KovraResult Run(const std::string& args) { return RunKovra(m_dir, args, 60); }

  fs::path m_dir;
};

// A record claiming 2^64 - 1 bytes of data, and a saved scan claiming 7.7 TB for a file of a 16 MiB
// volume: recovery ends, writes no more than the volume holds and reports the file incomplete.
TEST_F(DamagedInputs, RecordedSizesBeyondTheVolumeAreNotWritten) {
  const fs::path tools = fs::path(KOVRA_SOURCE_DIR) / "tests" / "fixtures" / "ntfs" / "ntfs-tools.img.gz";
  {
    REQUIRE_REPRO(repro, "ntfs-data-size-without-end.img.gz");
    const fs::path image = Gunzip(repro / "ntfs-data-size-without-end.img.gz", "endless.img");
    const KovraResult r = Run("scan deleted endless.img --recover out-endless");
    EXPECT_EQ(r.m_nExit, 3) << r.m_strErr;
    EXPECT_NE(r.m_strErr.find("could not be read completely"), std::string::npos) << r.m_strErr;
    const auto files = FilesBelow(m_dir / "out-endless");
    EXPECT_EQ(files.size(), 1u);
    for (const auto& [path, size] : files) EXPECT_LE(size, fs::file_size(image)) << path;
  }
  {
    REQUIRE_REPRO(repro, "ntfs-recorded-size-7tb.kvi");
    const fs::path image = Gunzip(tools, "tools.img");
    const KovraResult r =
        Run("recover '" + (repro / "ntfs-recorded-size-7tb.kvi").string() + "' --out out-kvi --source tools.img");
    EXPECT_EQ(r.m_nExit, 3) << r.m_strErr;
    const auto files = FilesBelow(m_dir / "out-kvi");
    EXPECT_EQ(files.size(), 1u);
    for (const auto& [path, size] : files) EXPECT_LE(size, fs::file_size(image)) << path;
  }
}

// A folder record stating the number 0 (that of Lost+Found): Lost+Found stays in the tree, and the folder
// is listed by its place in the $MFT.
TEST_F(DamagedInputs, AFolderStatingNumberZeroLeavesLostFoundInPlace) {
  REQUIRE_REPRO(repro, "ntfs-folder-record-number-0.img.gz");
  Gunzip(repro / "ntfs-folder-record-number-0.img.gz", "zero.img");
  const KovraResult r = Run("scan deleted zero.img --json");
  ASSERT_EQ(r.m_nExit, 0) << r.m_strErr;
  const auto doc = nlohmann::json::parse(r.m_strOut);
  std::vector<std::string> paths;
  std::vector<const nlohmann::json*> pending{&doc["tree"]};
  while (!pending.empty()) {
    const nlohmann::json* n = pending.back();
    pending.pop_back();
    paths.push_back((*n)["path"]);
    if (n->contains("children"))
      for (const auto& c : (*n)["children"]) pending.push_back(&c);
  }
  auto has = [&paths](const std::string& p) { return std::find(paths.begin(), paths.end(), p) != paths.end(); };
  EXPECT_TRUE(has("Data/Lost+Found"));
  // The folder whose record states 0 ("2023", whose parent's record is gone) is found below Lost+Found.
  bool folderListed = false;
  for (const auto& p : paths)
    folderListed = folderListed || (p.rfind("Data/Lost+Found/", 0) == 0 && p.size() > 5 && p.substr(p.size() - 5) == "/2023");
  EXPECT_TRUE(folderListed);
}

// Two deleted FAT files shown under one name (PHOTO.TXT and BHOTO.TXT both become XHOTO.TXT): both are
// written, each with its own bytes, and the count the program reports is the count on disk.
TEST_F(DamagedInputs, TwoDeletedFilesOfOneShownNameAreBothRecovered) {
  REQUIRE_REPRO(repro, "make_fat_same_name.sh");
  if (std::system("command -v mcopy >/dev/null && command -v mkfs.fat >/dev/null") != 0)
    GTEST_SKIP() << "mtools or dosfstools not installed; skipping";
  const std::string make = "bash '" + (repro / "make_fat_same_name.sh").string() + "' '" + (m_dir / "same.img").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const KovraResult r = Run("scan deleted same.img --recover out");
  ASSERT_EQ(r.m_nExit, 0) << r.m_strErr;
  EXPECT_NE(r.m_strErr.find("Recovered 2 files"), std::string::npos) << r.m_strErr;
  std::vector<std::string> contents;
  for (const auto& [path, size] : FilesBelow(m_dir / "out")) contents.push_back(kovra::test::SlurpFile(path));
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"first file\n", "second file, different\n"}));
}

// A saved chain of 2000 folders with 255-character names: `show` and `show --json` stay proportional to
// the file (every line used to carry the whole path), and the JSON still holds the whole tree.
TEST_F(DamagedInputs, ShowOfADeepTreeStaysProportionalToTheFile) {
  REQUIRE_REPRO(repro, "make_deep_kvi.py");
  const std::string make = "python3 '" + (repro / "make_deep_kvi.py").string() + "' '" + (m_dir / "deep.kvi").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const uintmax_t fileBytes = fs::file_size(m_dir / "deep.kvi");
  const KovraResult text = Run("show deep.kvi");
  ASSERT_EQ(text.m_nExit, 0) << text.m_strErr;
  EXPECT_LT(text.m_strOut.size(), 4 * fileBytes);
  EXPECT_NE(text.m_strOut.find("2000 folders"), std::string::npos);
  const KovraResult json = Run("show deep.kvi --json");
  ASSERT_EQ(json.m_nExit, 0) << json.m_strErr;
  EXPECT_LT(json.m_strOut.size(), 4 * fileBytes);
  const auto doc = nlohmann::json::parse(json.m_strOut);
  const nlohmann::json* node = &doc["tree"];
  int depth = 0;
  while (node->contains("children") && !(*node)["children"].empty()) {
    node = &(*node)["children"][0];
    ++depth;
  }
  EXPECT_EQ(depth, 2000);
  const std::string path = (*node)["path"];
  const std::string name = (*node)["name"];
  EXPECT_EQ(path.rfind("\xE2\x80\xA6/", 0), 0u);  // "…/" and the last names
  EXPECT_EQ(path.substr(path.size() - name.size()), name);
}

// A FAT volume whose folders nest 5000 deep (below Data; no empty Lost+Found is listed): the scan saves a
// file that loads, says that the deepest items were kept higher up, and `show` lists every item.
TEST_F(DamagedInputs, ADeepTreeIsSavedSoThatItLoads) {
  REQUIRE_REPRO(repro, "make_deep_fat.py");
  if (std::system("command -v mkfs.fat >/dev/null") != 0) GTEST_SKIP() << "dosfstools not installed; skipping";
  const std::string make = "python3 '" + (repro / "make_deep_fat.py").string() + "' '" + (m_dir / "deep.img").string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const KovraResult scan = Run("scan deleted deep.img --save deep.kvi");
  ASSERT_EQ(scan.m_nExit, 0) << scan.m_strErr;
  EXPECT_NE(scan.m_strErr.find("deeper than 4096 folders"), std::string::npos) << scan.m_strErr;
  const KovraResult show = Run("show deep.kvi --list");
  ASSERT_EQ(show.m_nExit, 0) << show.m_strErr;
  EXPECT_NE(show.m_strOut.find("BOTTOM.TXT"), std::string::npos);
  EXPECT_NE(show.m_strOut.find("1 file, 5 bytes, in 5001 folders"), std::string::npos);
}

}  // namespace
