// `kovra drives` and the partitions of disk images through the built program: the listing's shape (never
// its content: the machine's disks are not the test's business), the partitions of MBR and GPT images made
// by the real tools, `scan deleted --partition N` recovering a partition's files byte for byte, `scan lost`
// of a partitioned image, and a saved partition scan reloaded only against the same medium.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "platform/DeviceAccess.h"
#include "tests/support/KovraProcess.h"
#include "tests/support/PartitionedImages.h"

namespace {

namespace fs = std::filesystem;

using Result = kovra::test::KovraResult;

// Each test runs in its own folder, named by process ID and test name, so tests running at the
// same time never share output. Run starts the program with that folder, which is why relative
// names such as "--out same" are later looked up below m_dir.
class DrivesCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("kovra-drives-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an interrupted run with the same process ID would add its files to the
    // counts taken below, so it is cleared first.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  Result Run(const std::string& args) const { return kovra::test::RunKovra(m_dir, args); }
  // SHA-256 of the file, or of its first `prefix` bytes.
  static std::string Sha256(const fs::path& p, uint64_t prefix = 0) {
    // A prefix of 0 means the whole file, so a hash of zero bytes can't be asked for. A prefix
    // longer than the file also hashes all of it.
    const std::string command =
        prefix ? "head -c " + std::to_string(prefix) + " '" + p.string() + "' | sha256sum" : "sha256sum < '" + p.string() + "'";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[128];
      while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
      ::pclose(pipe);
    }
    // sha256sum prints the digest, spaces and a file name; cutting at the first space leaves the
    // digest. If the pipe could not be opened the result is empty, which matches no recorded hash.
    return text.substr(0, text.find(' '));
  }

  fs::path m_dir;
};

TEST_F(DrivesCommand, ListsInTheDrivePageShape) {
  const Result r = Run("drives --json");
  ASSERT_EQ(r.m_nExit, 0) << r.m_strErr;
  const auto list = nlohmann::json::parse(r.m_strOut);
  ASSERT_TRUE(list.is_array());
  // Set at the first physical drive; a volume listed after that fails the order check. A machine
  // that lists no drives passes, as the loop then has nothing to check.
  bool physicalSeen = false;
  for (const auto& e : list) {
    // regex_match covers the whole text, so "14.90 GB" passes while "14.9 GB" or text with
    // anything after the unit fails.
    EXPECT_TRUE(std::regex_match(e["sizeText"].get<std::string>(), std::regex(R"(\d+\.\d\d GB)")));
    // What `scan` takes for the drive: a physical drive's number, else its device path.
    const std::string source = e["source"];
    // A source that differs from the device path must be a number that PhysicalDrivePaths()
    // resolves to that same path. Text that is no number makes stoul throw, and a number out of
    // range makes at() throw; both fail the test.
    if (e["kind"] == "physical" && source != e["device"])
      EXPECT_EQ(kovra::platform::PhysicalDrivePaths().at(std::stoul(source)), e["device"]) << source;
    else
      EXPECT_EQ(source, e["device"]);
    if (e["kind"] == "physical") {
      physicalSeen = true;
      EXPECT_EQ(e["name"], e["caption"]);
      EXPECT_GT(e["bytesPerSector"].get<uint32_t>(), 0u);
    } else {
      EXPECT_FALSE(physicalSeen) << "volumes come before physical drives";
      // A volume's name is its volume name and caption joined, as in "GPTNTFS - gpt.img, partition
      // 2", so an empty volume name would leave a bare " - " in front.
      EXPECT_EQ(e["name"], e["volumeName"].get<std::string>() + " - " + e["caption"].get<std::string>());
      EXPECT_FALSE(e["volumeName"].get<std::string>().empty());
    }
  }
  const Result deleted = Run("drives --method deleted --json");
  ASSERT_EQ(deleted.m_nExit, 0);
  for (const auto& e : nlohmann::json::parse(deleted.m_strOut)) EXPECT_EQ(e["kind"], "volume");
  EXPECT_EQ(Run("drives --method lost").m_nExit, 0);
  EXPECT_EQ(Run("drives --method everything").m_nExit, 2);
}

TEST_F(DrivesCommand, ListsThePartitionsOfImages) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  const Result mbr = Run("drives --json --image '" + (dir / "mbr.img").string() + "'");
  ASSERT_EQ(mbr.m_nExit, 0) << mbr.m_strErr;
  const auto m = nlohmann::json::parse(mbr.m_strOut);
  EXPECT_EQ(m["scheme"], "MBR");
  ASSERT_EQ(m["partitions"].size(), 3u);
  // Number, file system, volume name and start sector, in listing order. The numbers jump from 2
  // to 5 because an MBR keeps 1 to 4 for its primary slots and counts logical partitions from 5.
  const std::tuple<int, const char*, const char*, uint64_t> expected[] = {
      {1, "NTFS", "MBRNTFS", 2048}, {2, "FAT32", "MBRFAT32", 34816}, {5, "FAT", "MBRFAT16", 118784}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& p = m["partitions"][i];
    EXPECT_EQ(p["partition"], std::get<0>(expected[i]));
    EXPECT_EQ(p["fileSystem"], std::get<1>(expected[i]));
    EXPECT_EQ(p["volumeName"], std::get<2>(expected[i]));
    EXPECT_EQ(p["startSector"], std::get<3>(expected[i]));
  }
  EXPECT_EQ(m["partitions"][1]["volumeSerialText"], "2B1F-0C11");

  const Result gpt = Run("drives --image '" + (dir / "gpt.img").string() + "'");
  ASSERT_EQ(gpt.m_nExit, 0);
  EXPECT_NE(gpt.m_strOut.find("GPT partition table"), std::string::npos);
  EXPECT_NE(gpt.m_strOut.find("GPTNTFS - gpt.img, partition 2"), std::string::npos) << gpt.m_strOut;

  // An image that can't be opened ends with 3, unlike the 2 given for an unknown method.
  EXPECT_EQ(Run("drives --image missing.img").m_nExit, 3);
}

TEST_F(DrivesCommand, ScanDeletedOfAPartitionRecoversItsFiles) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  const std::pair<const char*, uint32_t> cases[] = {{"mbr.img", 2}, {"gpt.img", 2}, {"gpt.img", 3}};
  for (const auto& [image, number] : cases) {
    SCOPED_TRACE(std::string(image) + " partition " + std::to_string(number));
    const auto manifest = kovra::test::ReadManifest(dir / (std::string(image) + ".manifest"));
    // One output folder for each case, such as "gpt.img-2", keeps the two partitions of gpt.img
    // from mixing their files.
    const fs::path out = m_dir / (std::string(image) + "-" + std::to_string(number));
    const Result r = Run("scan deleted '" + (dir / image).string() + "' --partition " + std::to_string(number) +
                         " --recover '" + out.string() + "'");
    ASSERT_EQ(r.m_nExit, 0) << r.m_strErr;
    size_t checked = 0;
    for (const auto& f : manifest) {
      if (f.m_nPartition != number) continue;
      fs::path written = out / "Data" / f.m_strPath;
      if (f.m_bDeleted && !fs::exists(written)) {  // a deleted short name lost its first character
        // Copied before the loop, since `written` is reassigned there. Names are compared from the
        // second character on, so "?MG_0002.JPG" matches whatever stands in its first place.
        const std::string name = written.filename().string();
        bool found = false;
        // With the error code, a folder that was not recovered gives an empty loop instead of an
        // exception, and the file counts as not found.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(written.parent_path(), ec))
          if (e.path().filename().string().substr(1) == name.substr(1)) {
            written = e.path();
            found = true;
          }
        if (!found) {
          // exFAT keeps deleted names whole; a deleted folder's entries may land in Lost+Found.
          EXPECT_TRUE(number == 3) << "deleted " << f.m_strPath << " not recovered";
          continue;
        }
      }
      ASSERT_TRUE(fs::exists(written)) << written;
      EXPECT_EQ(fs::file_size(written), f.m_nSize) << f.m_strPath;
      // A manifest hash of "-" carries no digest to compare; such a file is still checked for
      // presence and size.
      if (f.m_strSha256 != "-") EXPECT_EQ(Sha256(written), f.m_strSha256) << f.m_strPath;
      ++checked;
    }
    // Files skipped above are not counted, so this floor stops a case from passing with next to
    // nothing compared.
    EXPECT_GE(checked, 2u);
  }
  const Result missing = Run("scan deleted '" + (dir / "gpt.img").string() + "' --partition 7");
  EXPECT_EQ(missing.m_nExit, 2);
  EXPECT_NE(missing.m_strErr.find("its partitions are 1, 2"), std::string::npos) << missing.m_strErr;
}

TEST_F(DrivesCommand, ScanLostCarvesAcrossPartitionsOrOnePartition) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  const auto manifest = kovra::test::ReadManifest(dir / "gpt.img.manifest");
  // Deleted photos count too, since carving finds files by their content and not through folder
  // entries. The equality checks below also fail on any extra find.
  size_t jpegs = 0, firstPartition = 0;
  for (const auto& f : manifest)
    if (f.m_strPath.ends_with(".JPG")) {
      ++jpegs;
      firstPartition += f.m_nPartition == 1;
    }
  const std::string image = "'" + (dir / "gpt.img").string() + "'";
  const Result whole = Run("scan lost " + image + " --formats JPG --json");
  ASSERT_EQ(whole.m_nExit, 0) << whole.m_strErr;
  EXPECT_EQ(nlohmann::json::parse(whole.m_strOut)["files"], jpegs);
  const Result one = Run("scan lost " + image + " --partition 1 --formats JPG --json");
  ASSERT_EQ(one.m_nExit, 0) << one.m_strErr;
  EXPECT_EQ(nlohmann::json::parse(one.m_strOut)["files"], firstPartition);
}

TEST_F(DrivesCommand, SavedPartitionScanReloadsOnlyAgainstTheSameMedium) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  const fs::path kvi = m_dir / "p2.kvi";
  ASSERT_EQ(Run("scan deleted '" + (dir / "mbr.img").string() + "' --partition 2 --save '" + kvi.string() + "'").m_nExit,
            0);
  // Without --source, the medium has to be found from what the saved scan holds; the next run
  // names a different image and must be refused.
  const Result same = Run("recover '" + kvi.string() + "' --out same");
  ASSERT_EQ(same.m_nExit, 0) << same.m_strErr;
  EXPECT_TRUE(fs::exists(m_dir / "same/Data/DCIM/100KOVRA/IMG_0002.JPG"));
  const Result other = Run("recover '" + kvi.string() + "' --out other --source '" + (dir / "gpt.img").string() + "'");
  EXPECT_NE(other.m_nExit, 0);
  EXPECT_NE(other.m_strErr.find("Please connect the appropriate drive"), std::string::npos) << other.m_strErr;

  // A partition carved for Lost Recovery: the saved scan reads its files from the partition again.
  const auto manifest = kovra::test::ReadManifest(dir / "gpt.img.manifest");
  const fs::path lost = m_dir / "lost.kvi";
  ASSERT_EQ(Run("scan lost '" + (dir / "gpt.img").string() + "' --partition 1 --formats JPG --save '" + lost.string() +
                "'").m_nExit,
            0);
  ASSERT_EQ(Run("recover '" + lost.string() + "' --out carved").m_nExit, 0);
  size_t matched = 0, written = 0;
  for (const auto& e : fs::recursive_directory_iterator(m_dir / "carved")) {
    if (!e.is_regular_file()) continue;
    ++written;
    // Carved files don't keep their names, so each is matched by content. It may be longer than
    // the photo, so only its first m_nSize bytes are hashed; the size test first rules out shorter
    // files without starting a shell. There is no break, so the count relies on the partition's
    // photos differing from one another.
    for (const auto& f : manifest)
      if (f.m_nPartition == 1 && f.m_strPath.ends_with(".JPG") && e.file_size() >= f.m_nSize &&
          Sha256(e.path(), f.m_nSize) == f.m_strSha256)
        ++matched;
  }
  EXPECT_EQ(written, 4u);
  EXPECT_EQ(matched, 4u) << "every carved photo starts with the bytes of one of the partition's photos";
}

}  // namespace
