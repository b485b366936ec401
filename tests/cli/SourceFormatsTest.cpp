// The same card read as a raw image, as an Expert Witness image and as split raw sets: the same finds and
// the same recovered bytes. A rescue map marking a region unreadable makes that region a read error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::RunKovra;
using kovra::test::SlurpFile;

class SourceFormats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("kovra-sources-" + std::to_string(::getpid()));
    fs::remove_all(s_dir);
    fs::create_directories(s_dir);
    const std::string make = "python3 '" KOVRA_SOURCE_DIR "/scripts/make_sample_image.py' '" + s_dir.string() +
                             "' --size-mib 4 >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string split = "cd '" + s_dir.string() +
                              "' && split -b 1500000 sample-card.img part. && "
                              "split -d -a 3 --numeric-suffixes=1 -b 1M sample-card.img card.";
    ASSERT_EQ(std::system(split.c_str()), 0);
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  // Carves `source` and recovers into `out`; returns every recovered file's bytes by path.
  static std::map<std::string, std::string> Carve(const std::string& source, const std::string& out,
                                                  const std::string& extra = "", int expectedExit = 0) {
    const auto r = RunKovra(s_dir, "scan lost '" + source + "' --formats JPG --recover " + out + " " + extra);
    EXPECT_EQ(r.m_nExit, expectedExit) << source << "\n" << r.m_strErr;
    std::map<std::string, std::string> files;
    if (!fs::exists(s_dir / out)) return files;
    for (const auto& e : fs::recursive_directory_iterator(s_dir / out))
      if (e.is_regular_file()) files[fs::relative(e.path(), s_dir / out).string()] = SlurpFile(e.path());
    return files;
  }

  // An uncompressed Expert Witness set of the sample card in `folder` (ewf.E01 ... ewf.E05, 1 MiB
  // segments); false when ewfacquire is not installed.
  static bool MakeEwfSet(const std::string& folder) {
    if (std::system("command -v ewfacquire >/dev/null") != 0) return false;
    const std::string acquire = "cd '" + s_dir.string() + "' && rm -rf " + folder + " && mkdir " + folder +
                                " && ewfacquire -u -t " + folder +
                                "/ewf -f encase6 -c none -S 1MiB -q sample-card.img >/dev/null";
    return std::system(acquire.c_str()) == 0 && fs::exists(s_dir / folder / "ewf.E05");
  }

  static fs::path s_dir;
};

fs::path SourceFormats::s_dir;

TEST_F(SourceFormats, EwfAndSplitImagesGiveTheSameFilesAsTheRawImage) {
  const auto raw = Carve("sample-card.img", "raw");
  ASSERT_GE(raw.size(), 3u);
  EXPECT_EQ(Carve("card.001", "numbered"), raw);
  EXPECT_EQ(Carve("part.aa", "lettered"), raw);

  if (std::system("command -v ewfacquire >/dev/null") != 0) GTEST_SKIP() << "ewfacquire (ewf-tools) is not installed";
  const std::string acquire = "cd '" + s_dir.string() +
                              "' && ewfacquire -u -t ewf -f encase6 -c fast -S 1MiB -q sample-card.img >/dev/null";
  ASSERT_EQ(std::system(acquire.c_str()), 0);
  ASSERT_TRUE(fs::exists(s_dir / "ewf.E02"));  // a set of several segments
  EXPECT_EQ(Carve("ewf.E01", "ewf"), raw);

  // The listing of partitions and the scan-info identity work on it too.
  const auto saved = RunKovra(s_dir, "scan lost ewf.E01 --formats JPG --save ewf.kvi");
  ASSERT_EQ(saved.m_nExit, 0) << saved.m_strErr;
  EXPECT_EQ(RunKovra(s_dir, "recover ewf.kvi --out again").m_nExit, 0);
  const auto other = RunKovra(s_dir, "recover ewf.kvi --out other --source part.aa");
  EXPECT_EQ(other.m_nExit, 0) << "the split set holds the same medium: " << other.m_strErr;
}

TEST_F(SourceFormats, SplitSetWithAPartMissingOrCutShortIsRefusedNamingThePart) {
  // card.001 ... card.004, 1 MiB each: a missing second part used to end the set there, and a short one
  // shifted every later part.
  const std::string make = "cd '" + s_dir.string() +
                           "' && mkdir -p gap short && cp card.00? gap/ && cp card.00? short/ && rm gap/card.002 && "
                           "truncate -s 1044480 short/card.002";
  ASSERT_EQ(std::system(make.c_str()), 0);
  struct Case {
    const char* source;
    const char* named;
  };
  for (const Case c : {Case{"gap/card.001", "part card.002 is missing (card.003 and later parts are there)"},
                       Case{"short/card.001", "part card.002 is 1044480 bytes where the first part is 1048576"}}) {
    for (const std::string command : {"scan lost", "drives --image"}) {
      const auto r = RunKovra(s_dir, command + " " + c.source);
      EXPECT_EQ(r.m_nExit, 3) << command << " " << c.source;
      EXPECT_NE(r.m_strErr.find(c.named), std::string::npos) << command << " " << c.source << ": " << r.m_strErr;
      EXPECT_EQ(r.m_strOut.find("Found"), std::string::npos) << r.m_strOut;
    }
  }
}

TEST_F(SourceFormats, ExpertWitnessSetWithASegmentMissingOrCutShortIsRefusedNamingTheSegment) {
  if (!MakeEwfSet("ewfsound")) GTEST_SKIP() << "ewfacquire (ewf-tools) is not installed";
  // An interrupted copy whose first segment is cut used to read as an empty medium ("Found 0 files",
  // exit 0); a missing segment as zeros.
  struct Case {
    const char* damage;
    const char* named;
  };
  for (const Case c : {Case{"truncate -s 500000 ewf.E01", "segment ewf.E01 is cut short (500000 bytes"},
                       Case{"rm ewf.E02", "segment ewf.E02 is missing"},
                       Case{"truncate -s 700000 ewf.E03", "segment ewf.E03 is cut short (700000 bytes"},
                       Case{"rm ewf.E05", "segment ewf.E05 is missing"}}) {
    const std::string make = "cd '" + s_dir.string() + "' && rm -rf damaged && cp -r ewfsound damaged && cd damaged && " +
                             c.damage;
    ASSERT_EQ(std::system(make.c_str()), 0);
    for (const std::string command : {"scan lost", "drives --image"}) {
      const auto r = RunKovra(s_dir, command + " damaged/ewf.E01");
      EXPECT_EQ(r.m_nExit, 3) << command << " after " << c.damage;
      EXPECT_NE(r.m_strErr.find("is damaged: " + std::string(c.named)), std::string::npos)
          << command << " after " << c.damage << ": " << r.m_strErr;
      EXPECT_EQ(r.m_strOut.find("Found"), std::string::npos) << r.m_strOut;
    }
  }
  EXPECT_EQ(RunKovra(s_dir, "drives --image ewfsound/ewf.E01").m_nExit, 0);
}

TEST_F(SourceFormats, ExpertWitnessChunkFailingItsChecksumIsAReadFailureNamedInTheFileItTouches) {
  if (std::system("command -v ewfacquire >/dev/null && command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null"))
    GTEST_SKIP() << "ewfacquire (ewf-tools), mkfs.fat (dosfstools) or mcopy (mtools) is not installed";
  // An 8 MiB FAT16 volume that a 6 MB file nearly fills, beside a small one; its uncompressed set has
  // segments of 1 MiB. One byte inverted in the fifth segment lies in the large file's data: libewf
  // hands that chunk over as zeros with success, and it used to be recovered as if whole, exit 0.
  const std::string make =
      "cd '" + s_dir.string() +
      "' && rm -rf chk && mkdir chk && cd chk && truncate -s 8M fat.img && mkfs.fat -F 16 -s 2 fat.img >/dev/null && "
      "head -c 6000000 /dev/urandom > big.bin && head -c 5000 /dev/urandom > small.bin && "
      "MTOOLS_SKIP_CHECK=1 mcopy -i fat.img big.bin small.bin ::/ && "
      "ewfacquire -u -t ewf -f encase6 -c none -S 1MiB -q fat.img >/dev/null && "
      "python3 -c \"f=open('ewf.E05','r+b'); f.seek(500000); b=f.read(1); f.seek(500000); f.write(bytes([b[0]^0xFF]))\"";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const auto r = RunKovra(s_dir / "chk", "scan deleted ewf.E01 --recover out");
  EXPECT_EQ(r.m_nExit, 3) << r.m_strErr;
  EXPECT_NE(r.m_strErr.find("big.bin\" could not be read completely"), std::string::npos) << r.m_strErr;
  EXPECT_EQ(r.m_strErr.find("small.bin"), std::string::npos) << r.m_strErr;
  EXPECT_TRUE(SlurpFile(s_dir / "chk/out/Data/small.bin") == SlurpFile(s_dir / "chk/small.bin"));
}

TEST_F(SourceFormats, RescueMapMakesItsBadRegionUnreadable) {
  const auto raw = Carve("sample-card.img", "whole");
  ASSERT_NE(SlurpFile(s_dir / "sample-card.txt").find("\t2109\t"), std::string::npos);
  // The sample card's first photo lies at sector 2109 (byte 0x107A00); mark 64 KiB there bad.
  std::ofstream(s_dir / "card.map") << "# current_pos  current_status  current_pass\n"
                                       "0x00000000     +               1\n"
                                       "0x00000000  0x00107000  +\n"
                                       "0x00107000  0x00010000  -\n"
                                       "0x00117000  0x002E9000  +\n";
  const auto mapped = RunKovra(s_dir, "scan lost sample-card.img --formats JPG --map card.map");
  EXPECT_EQ(mapped.m_nExit, 3) << mapped.m_strErr;
  EXPECT_NE(mapped.m_strErr.find("could not be read"), std::string::npos) << mapped.m_strErr;
  EXPECT_EQ(mapped.m_strOut.find("        2109 "), std::string::npos) << mapped.m_strOut;  // the photo in the bad area
  EXPECT_NE(mapped.m_strOut.find("Found " + std::to_string(raw.size() - 1) + " files"), std::string::npos)
      << mapped.m_strOut;
  const auto broken = RunKovra(s_dir, "scan lost sample-card.img --map missing.map");
  EXPECT_EQ(broken.m_nExit, 2);
  EXPECT_NE(broken.m_strErr.find("missing.map"), std::string::npos) << broken.m_strErr;
  // A negative size is a malformed line, not 2^64 - 512 unreadable bytes.
  std::ofstream(s_dir / "neg.map") << "# Rescue Logfile\n0x00000000 +\n0x00000000 -0x200 -\n";
  const auto negative = RunKovra(s_dir, "scan lost sample-card.img --map neg.map");
  EXPECT_EQ(negative.m_nExit, 2);
  EXPECT_NE(negative.m_strErr.find("line 3 (\"0x00000000 -0x200 -\")"), std::string::npos) << negative.m_strErr;
}

}  // namespace
