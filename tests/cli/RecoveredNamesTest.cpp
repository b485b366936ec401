// Names a hostile FAT volume gives its files (made by the shared make_evil_names.py): what is written keeps
// no control character (escape sequences, line breaks), a long name ends at its NUL, nothing leaves the
// output folder, and recovering into the same folder again numbers the new folder instead of repeating
// the prefix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/Corpus.h"
#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::KovraResult;
using kovra::test::RunKovra;

TEST(RecoveredNames, HostileFatNamesAreMadeHarmlessAndRepeatedRecoveriesAreNumbered) {
  REQUIRE_REPRO(repro, "make_evil_names.py");
  if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null && command -v python3 >/dev/null") != 0)
    GTEST_SKIP() << "mkfs.fat, mtools and python3 are needed; skipping";
  const fs::path dir = fs::temp_directory_path() / ("kovra-names-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string make = "cd '" + dir.string() + "' && python3 '" + (repro / "make_evil_names.py").string() +
                           "' evil.img >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);

  for (int run = 0; run < 3; ++run) {
    const KovraResult r = RunKovra(dir, "scan deleted evil.img --recover out/in -q", 60);
    ASSERT_EQ(r.m_nExit, 0) << r.m_strErr;
  }
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir / "out" / "in")) top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"Data", "183Data", "183Data (2)"}));

  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out")) {
    const std::string name = e.path().filename().string();
    names.insert(name);
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }))
        << name;
  }
  EXPECT_TRUE(names.count("ctl__[31mred___.txt"));
  EXPECT_TRUE(names.count("new_line_.txt"));
  EXPECT_TRUE(names.count("nul"));
  EXPECT_FALSE(names.count("nult"));
  // Nothing beside the output folder.
  std::set<std::string> beside;
  for (const auto& e : fs::directory_iterator(dir)) beside.insert(e.path().filename().string());
  EXPECT_EQ(beside, (std::set<std::string>{"evil.img", "out", "stdout.txt", "stderr.txt"}));
  fs::remove_all(dir);
}

}  // namespace
