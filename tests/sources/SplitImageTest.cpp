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
using kovra::sources::SplitSetMembers;

class SplitSetNames : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("kovra-split-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  void Touch(const std::string& name) { std::ofstream(m_dir / name) << "x"; }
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
  EXPECT_EQ(Members("card.001"), (V{"card.001", "card.002", "card.003"}));
  EXPECT_EQ(Members("disk.000"), (V{"disk.000", "disk.001"}));
  EXPECT_EQ(Members("img.aa"), (V{"img.aa", "img.ab", "img.ac"}));
  // Only the first part names a set; other names are not sets at all.
  EXPECT_TRUE(Members("card.002").empty());
  EXPECT_TRUE(Members("card.010").empty());
  EXPECT_TRUE(Members("img.ab").empty());
  EXPECT_TRUE(Members("photo.jpg").empty());
  EXPECT_TRUE(Members("missing.001").empty());
}

TEST(SplitImageDevice, ReadsAcrossPartsAsOneMedium) {
  std::vector<uint8_t> whole(5000);
  std::iota(whole.begin(), whole.end(), uint8_t(0));
  std::vector<std::unique_ptr<kovra::IBlockDevice>> parts;
  size_t at = 0;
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
  for (const Case c : {Case{0, 5000, 5000}, Case{1530, 20, 20}, Case{1536, 7, 7}, Case{1000, 3000, 3000},
                       Case{4990, 100, 10}, Case{5000, 10, 0}, Case{9000, 10, 0}}) {
    std::vector<uint8_t> buffer(c.count, 0xEE);
    ASSERT_EQ(device.ReadAt(c.offset, buffer.data(), c.count), c.expected) << c.offset;
    for (int64_t i = 0; i < c.expected; ++i) ASSERT_EQ(buffer[size_t(i)], whole[size_t(c.offset) + size_t(i)]);
  }
}

}  // namespace
