// A find that claims to run past the end of the medium: listed and counted with the part the medium holds,
// marked as cut off, and recovered as that part with exit code 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::RunKovra;
using kovra::test::SlurpFile;

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

TEST(KovraCutOffFind, ListedRecoveredAndSummarisedAsCutOff) {
  const fs::path dir = fs::temp_directory_path() / ("kovra-cutoff-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // 200 sectors of random bytes: at sector 100 a small JPEG; at sector 150 a TIFF whose one strip (at
  // 4096, 10 MB) runs past the end of the medium.
  std::string image(200 * 512, '\0');
  std::mt19937 rng(5);
  for (auto& c : image) c = char(rng());
  std::string tiff("II*\0\x08\0\0\0", 8);
  tiff += std::string("\x02\0", 2);
  tiff += std::string("\x11\x01\x04\0\x01\0\0\0\0\0\0\0", 12);
  tiff += std::string("\x17\x01\x04\0\x01\0\0\0\0\0\0\0", 12);
  tiff += std::string(4, '\0');
  Put32(tiff, 18, 4096);
  Put32(tiff, 30, 10000000);
  image.replace(150 * 512, tiff.size(), tiff);
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x04\x20\x20\xFF\xDA\x00\x02", 12) + std::string(700, '\x11') +
                           "\xFF\xD9";
  image.replace(100 * 512, jpeg.size(), jpeg);
  std::ofstream(dir / "card.img", std::ios::binary).write(image.data(), std::streamsize(image.size()));

  const uint64_t holds = 50 * 512;
  const auto scan = RunKovra(dir, "scan lost card.img --formats TIF,JPG --save scan.kvi --list");
  ASSERT_EQ(scan.m_nExit, 0) << scan.m_strErr;
  EXPECT_NE(scan.m_strOut.find("         150           25600  damaged             FileType/tiff/file1.tiff  (cut off by the end of the medium)"),
            std::string::npos)
      << scan.m_strOut;
  EXPECT_NE(scan.m_strOut.find("         100             714  damaged             FileType/jpeg/file0.jpeg\n"), std::string::npos);
  EXPECT_NE(scan.m_strOut.find("Found 2 files, 26,314 bytes"), std::string::npos);
  EXPECT_NE(scan.m_strOut.find("1 file runs past the end of the medium"), std::string::npos);

  const auto show = RunKovra(dir, "show scan.kvi --list");
  EXPECT_NE(show.m_strOut.find("file1.tiff  (cut off by the end of the medium)"), std::string::npos) << show.m_strOut;

  const auto recover = RunKovra(dir, "recover scan.kvi --out found");
  EXPECT_EQ(recover.m_nExit, 0) << recover.m_strErr;
  EXPECT_EQ(SlurpFile(dir / "found/FileType/tiff/file1.tiff"), image.substr(150 * 512, holds));
  EXPECT_EQ(SlurpFile(dir / "found/FileType/jpeg/file0.jpeg"), jpeg);
  EXPECT_NE(recover.m_strErr.find("1 file was cut off by the end of"), std::string::npos) << recover.m_strErr;
  EXPECT_EQ(recover.m_strErr.find("could not be read"), std::string::npos) << recover.m_strErr;
  fs::remove_all(dir);
}

}  // namespace
