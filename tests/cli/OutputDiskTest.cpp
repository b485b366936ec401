// Recovery onto an output disk that fills up: the program stops at the file that does not fit, names it,
// leaves no cut-off file behind, keeps the files written before and the saved scan, and exits with an
// error. The small disk is a tmpfs mounted in a private mount namespace (skipped where that is not
// possible).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::KovraResult;
using kovra::test::RunKovra;
using kovra::test::SlurpFile;

// The command that runs a shell script in a private mount namespace, or empty when none can be made.
std::string PrivateMountShell() {
  for (const char* how : {"unshare -rm", "unshare -m"}) {
    const std::string probe = std::string(how) + " sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return how;
  }
  return {};
}

std::string MiniJpeg(size_t dataBytes) {
  std::string j = "\xFF\xD8\xFF\xE0" + std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16) +
                  "\xFF\xDA" + std::string("\x00\x02", 2);
  for (size_t i = 0; i < dataBytes; ++i) j.push_back(char(0x11 + i % 7));
  return j + "\xFF\xD9";
}

TEST(OutputDisk, AFullOutputDiskStopsRecoveryAtTheFileThatDoesNotFit) {
  const std::string shell = PrivateMountShell();
  if (shell.empty()) GTEST_SKIP() << "no private mount namespace for a small tmpfs here; skipping";
  const fs::path dir = fs::temp_directory_path() / ("kovra-full-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "small");
  // Four photos of about 40 KB on a card image; the output disk holds 96 KB.
  std::string card(400 * 1024, '\0');
  std::mt19937 rng(3);
  for (char& c : card) c = char(rng());
  const std::string photo = MiniJpeg(40000);
  for (size_t at : {10, 100, 200, 300}) card.replace(at * 1024, photo.size(), photo);
  std::ofstream(dir / "card.img", std::ios::binary) << card;

  const std::string script = "mount -t tmpfs -o size=96k tmpfs small && '" KOVRA_BINARY_DIR
                             "/bin/kovra' scan lost card.img --formats jpg --recover small/out --save keep.kvi "
                             ">out.txt 2>err.txt; echo \\$? >rc.txt; find small -type f -printf '%s %p\\n' >files.txt";
  const std::string command = "cd '" + dir.string() + "' && " + shell + " sh -c \"" + script + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const std::string err = SlurpFile(dir / "err.txt");
  EXPECT_EQ(std::stoi(SlurpFile(dir / "rc.txt")), 1) << err;
  // The message names the file that did not fit; the summary counts what was written before.
  EXPECT_NE(err.find("The output disk is full: \"small/out/FileType/jpeg/file2.jpeg\""), std::string::npos) << err;
  EXPECT_NE(err.find("Recovered 2 files, 80,052 bytes"), std::string::npos) << err;
  EXPECT_NE(err.find("before recovery stopped"), std::string::npos) << err;
  // Only whole files are left.
  std::istringstream files(SlurpFile(dir / "files.txt"));
  std::string size, path;
  int count = 0;
  while (files >> size >> path) {
    ++count;
    EXPECT_EQ(std::stoul(size), photo.size()) << path;
  }
  EXPECT_EQ(count, 2);
  // The scan itself is kept.
  const KovraResult show = RunKovra(dir, "show keep.kvi");
  EXPECT_EQ(show.m_nExit, 0) << show.m_strErr;
  EXPECT_NE(show.m_strOut.find("FileType/jpeg/file3.jpeg"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
