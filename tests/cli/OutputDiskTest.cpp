// Where recovered files go. An output disk that fills up: the program stops at the file that does not
// fit, names it, keeps what it wrote of it only as NAME.partial, keeps the files written before and the
// saved scan, and exits with an error. An output folder whose file system is the source itself (through a
// loop device backed by the source image, a bind mount of such a folder, or a partition of the source
// disk) is refused before anything is read. Disks are mounted in a private mount namespace; the tests skip
// where that is not possible.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/KovraProcess.h"
#include "tests/support/SampleFiles.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::KovraResult;
using kovra::test::MiniJpeg;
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
  // The file that did not fit is kept as file2.jpeg.partial and said to be; the others are whole.
  EXPECT_NE(err.find("1 file incomplete, kept as \"small/out/FileType/jpeg/file2.jpeg.partial\""), std::string::npos)
      << err;
  std::istringstream files(SlurpFile(dir / "files.txt"));
  std::string size, path;
  int whole = 0, partial = 0;
  while (files >> size >> path) {
    if (path.size() > 8 && path.substr(path.size() - 8) == ".partial") {
      ++partial;
      EXPECT_LT(std::stoul(size), photo.size()) << path;
    } else {
      ++whole;
      EXPECT_EQ(std::stoul(size), photo.size()) << path;
    }
  }
  EXPECT_EQ(whole, 2);
  EXPECT_EQ(partial, 1);
  // The scan itself is kept.
  const KovraResult show = RunKovra(dir, "show keep.kvi --list");
  EXPECT_EQ(show.m_nExit, 0) << show.m_strErr;
  EXPECT_NE(show.m_strOut.find("FileType/jpeg/file3.jpeg"), std::string::npos);
  fs::remove_all(dir);
}

TEST(OutputDisk, AReportThatDoesNotFitFailsWithTheProgramsOwnMessageOnly) {
  const std::string shell = PrivateMountShell();
  if (shell.empty()) GTEST_SKIP() << "no private mount namespace for a small tmpfs here; skipping";
  const fs::path dir = fs::temp_directory_path() / ("kovra-fullreport-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "small");
  std::string card(64 * 1024, '\0');
  card.replace(8192, MiniJpeg(2000).size(), MiniJpeg(2000));
  std::ofstream(dir / "card.img", std::ios::binary) << card;
  // The output disk is full before the report is written. The DFXML report used to be "written" empty,
  // exit 0, after libxml2's own "I/O error" line.
  const std::string script = "mount -t tmpfs -o size=64k tmpfs small && head -c 100000 /dev/zero >small/fill 2>/dev/null; "
                             "for r in r.xml r.csv r.txt; do '" KOVRA_BINARY_DIR
                             "/bin/kovra' scan lost card.img --formats jpg --report small/\\$r -q >/dev/null "
                             "2>err.\\$r; echo \\$? >rc.\\$r; done; ls small >left.txt";
  const std::string command = "cd '" + dir.string() + "' && " + shell + " sh -c \"" + script + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const std::string r : {"r.xml", "r.csv", "r.txt"}) {
    const std::string err = SlurpFile(dir / ("err." + r));
    EXPECT_EQ(std::stoi(SlurpFile(dir / ("rc." + r))), 1) << r << ": " << err;
    EXPECT_NE(err.find("kovra: Cannot write the report small/" + r), std::string::npos) << err;
    EXPECT_EQ(err.find("I/O error"), std::string::npos) << err;
  }
  EXPECT_NE(SlurpFile(dir / "err.r.xml").find("(No space left on device)."), std::string::npos);
  EXPECT_EQ(SlurpFile(dir / "left.txt"), "fill\n") << "no report, whole or in part, is left";
  fs::remove_all(dir);
}

TEST(OutputDisk, AFolderWhoseBytesAreTheSourceIsRefused) {
  if (::geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0 ||
      std::system("command -v losetup >/dev/null && command -v mkfs.ext2 >/dev/null && command -v sfdisk >/dev/null") != 0)
    GTEST_SKIP() << "loop devices and mounts need root, a mount namespace, losetup, mkfs.ext2 and sfdisk; skipping";
  const fs::path dir = fs::temp_directory_path() / ("kovra-onsource-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Each case prints "<name> <exit code>"; "<name> none" when its set-up was not possible here.
  const std::string kovra = "'" KOVRA_BINARY_DIR "/bin/kovra' scan lost";
  std::ofstream(dir / "cases.sh") << R"(set -u
mkdir -p mnt bound mnt2
truncate -s 4M card.img && mkfs.ext2 -q -F card.img
if loop=$(losetup -f --show card.img 2>/dev/null) && mount "$loop" mnt 2>/dev/null; then
  mkdir -p mnt/out && mount --bind mnt/out bound
  )" << kovra << R"( card.img --formats jpg --recover mnt/out >/dev/null 2>loop.err; echo "loop $?"
  )" << kovra << R"( card.img --formats jpg --recover bound/new >/dev/null 2>bind.err; echo "bind $?"
  umount bound; umount mnt; losetup -d "$loop"
else
  echo "loop none"; echo "bind none"
fi
truncate -s 8M disk.img && echo 'start=2048, type=83' | sfdisk -q disk.img >/dev/null 2>&1
if disk=$(losetup -f -P --show disk.img 2>/dev/null) && [ -b "${disk}p1" ] && mkfs.ext2 -q -F "${disk}p1" &&
   mount "${disk}p1" mnt2 2>/dev/null; then
  )" << kovra << R"( "$disk" --formats jpg --recover mnt2/out >/dev/null 2>part.err; echo "partition $?"
  umount mnt2
else
  echo "partition none"
fi
[ -n "${disk:-}" ] && losetup -d "$disk" 2>/dev/null
)" << kovra << R"( card.img --formats jpg --recover elsewhere >/dev/null 2>&1; echo "elsewhere $?"
)";
  const std::string command = "cd '" + dir.string() + "' && unshare -m bash cases.sh >results.txt 2>setup.err";
  std::system(command.c_str());
  std::istringstream results(SlurpFile(dir / "results.txt"));
  std::map<std::string, std::string> rc;
  std::string name, code;
  while (results >> name >> code) rc[name] = code;
  ASSERT_EQ(rc.count("elsewhere"), 1u) << SlurpFile(dir / "setup.err");
  EXPECT_EQ(rc["elsewhere"], "0");
  int tried = 0;
  for (const char* c : {"loop", "bind", "partition"}) {
    if (rc[c] == "none") continue;
    ++tried;
    EXPECT_EQ(rc[c], "2") << c;
    const std::string err = SlurpFile(dir / (std::string(c == std::string("partition") ? "part" : c) + ".err"));
    EXPECT_NE(err.find("the medium being recovered"), std::string::npos) << c << ": " << err;
  }
  std::cerr << SlurpFile(dir / "results.txt");
  fs::remove_all(dir);
  if (tried == 0) GTEST_SKIP() << "no loop device could be mounted here; skipping";
}

}  // namespace
