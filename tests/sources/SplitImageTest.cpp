// Split raw sets: which files make a set, and the parts read as one medium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "sources/SplitImage.h"
#include "tests/support/MemoryDevice.h"

namespace {

namespace fs = std::filesystem;
using kovra::sources::CSplitImageDevice;
using kovra::sources::SplitSetDamage;
using kovra::sources::SplitSetMembers;

// Gives each test an empty folder of its own. Tests create the parts with Touch and then ask for
// the set by the name of its first file; the answer depends on what lies in the folder, so stray
// files would change it.
class SplitSetNames : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    m_dir = fs::temp_directory_path() / ("kovra-split-" + std::to_string(::getpid()));
    // A run that ended before TearDown may have left files under the same id; they could extend a
    // set or fill a gap.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  void Touch(const std::string& name, size_t size = 1) { std::ofstream(m_dir / name) << std::string(size, 'x'); }
  // Compares by bare file name, in the order the set is returned; an empty list means that `first`
  // does not start a set.
  std::vector<std::string> Members(const std::string& first) {
    std::vector<std::string> names;
    for (const auto& m : SplitSetMembers((m_dir / first).string())) names.push_back(fs::path(m).filename());
    return names;
  }
  fs::path m_dir;
};

TEST_F(SplitSetNames, NumberedAndLetteredSetsRunUntilTheFirstGap) {
  for (const char* n : {"card.001", "card.002", "card.003", "card.005", "disk.000", "disk.001", "img.aa", "img.ab",
                        "img.ac", "photo.jpg", "card.010"})
    Touch(n);
  using V = std::vector<std::string>;
  // card.004 does not exist, so the set ends at card.003 although card.005 and card.010 are there.
  // Numbering may start at 000 or 001.
  EXPECT_EQ(Members("card.001"), (V{"card.001", "card.002", "card.003"}));
  EXPECT_EQ(Members("disk.000"), (V{"disk.000", "disk.001"}));
  EXPECT_EQ(Members("img.aa"), (V{"img.aa", "img.ab", "img.ac"}));
  // Only the first part names a set; other names are not sets at all.
  EXPECT_TRUE(Members("card.002").empty());
  // The file exists, but 010 is not a first number.
  EXPECT_TRUE(Members("card.010").empty());
  EXPECT_TRUE(Members("img.ab").empty());
  EXPECT_TRUE(Members("photo.jpg").empty());
  // The name has the right form, but there is no such file.
  EXPECT_TRUE(Members("missing.001").empty());
}

TEST_F(SplitSetNames, AGapOrAPartOfAnotherSizeBeforeTheLastIsNamed) {
  struct Case {
    std::vector<std::pair<const char*, size_t>> files;
    const char* first;
    const char* damage;  // "" for a sound set
  };
  // All cases share one folder, as SetUp runs once for the test, so each needs a base name of its
  // own. solo.txt and solo.0004 must not be taken for later parts of solo.001.
  const Case cases[] = {
      {{{"card.001", 4}, {"card.002", 4}, {"card.003", 2}}, "card.001", ""},
      {{{"big.001", 4}, {"big.002", 6}}, "big.001", ""},  // only parts before the last are held to the size
      {{{"solo.001", 4}, {"solo.txt", 1}, {"solo.0004", 1}}, "solo.001", ""},
      {{{"gap.001", 4}, {"gap.003", 4}, {"gap.005", 4}}, "gap.001", "part gap.002 is missing (gap.003 and later"},
      {{{"late.000", 4}, {"late.001", 4}, {"late.007", 1}}, "late.000", "part late.002 is missing (late.007"},
      {{{"img.aa", 4}, {"img.ac", 4}}, "img.aa", "part img.ab is missing (img.ac"},
      {{{"short.001", 4}, {"short.002", 3}, {"short.003", 4}}, "short.001",
       "part short.002 is 3 bytes where the first part is 4"},
  };
  for (const Case& c : cases) {
    for (const auto& [name, size] : c.files) Touch(name, size);
    const std::string first = (m_dir / c.first).string();
    // The member list stops at the gap, so gap.003 in the message has to come from the folder and
    // not from that list.
    const std::string damage = SplitSetDamage(first, SplitSetMembers(first));
    // A sound set needs its own check: searching for "" succeeds in any text and would let a false
    // alarm pass.
    if (*c.damage == 0) EXPECT_EQ(damage, "") << c.first;
    else EXPECT_NE(damage.find(c.damage), std::string::npos) << c.first << ": " << damage;
  }
}

TEST(SplitImageDevice, ReadsAcrossPartsAsOneMedium) {
  std::vector<uint8_t> whole(5000);
  std::iota(whole.begin(), whole.end(), uint8_t(0));
  std::vector<std::unique_ptr<kovra::IBlockDevice>> parts;
  size_t at = 0;
  // The sizes add up to 5000. The 7-byte part makes the next one start at 1543, off any sector
  // boundary.
  for (size_t size : {1536u, 7u, 2048u, 1409u}) {
    parts.push_back(std::make_unique<kovra::test::MemoryDevice>(
        std::vector<uint8_t>(whole.begin() + long(at), whole.begin() + long(at + size))));
    at += size;
  }
  CSplitImageDevice device(std::move(parts));
  ASSERT_EQ(device.SizeInBytes(), whole.size());
  struct Case {
    uint64_t offset;
    size_t count;
    int64_t expected;
  };
  // The read at 1530 takes 6 bytes from the first part, all 7 of the second and 7 of the third.
  // The one at 1000 touches all four parts. At 4990 only 10 bytes are left, and from 5000 on the
  // count is 0.
  for (const Case c : {Case{0, 5000, 5000}, Case{1530, 20, 20}, Case{1536, 7, 7}, Case{1000, 3000, 3000},
                       Case{4990, 100, 10}, Case{5000, 10, 0}, Case{9000, 10, 0}}) {
    // The filler makes bytes that the device counted but did not write show up in the comparison.
    std::vector<uint8_t> buffer(c.count, 0xEE);
    ASSERT_EQ(device.ReadAt(c.offset, buffer.data(), c.count), c.expected) << c.offset;
    for (int64_t i = 0; i < c.expected; ++i) ASSERT_EQ(buffer[size_t(i)], whole[size_t(c.offset) + size_t(i)]);
  }
}

}  // namespace
