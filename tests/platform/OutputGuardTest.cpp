// Recovered files must not be written onto the medium they come from.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"

namespace kovra::platform {
namespace {

namespace fs = std::filesystem;

// The block device node under /dev whose number is `dev`, if this machine shows one.
std::string NodeFor(dev_t dev) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/dev", ec)) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) return e.path().string();
  }
  return {};
}

TEST(OutputGuard, FolderOnTheScannedDeviceIsRefusedAnImageNeverIs) {
  const fs::path dir = fs::temp_directory_path() / ("kovra-guard-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path image = dir / "card.img";
  std::ofstream(image) << "not a device";
  EXPECT_FALSE(FolderLiesOnSource((dir / "out").string(), Utf8ToUtf16(image.string())));
  EXPECT_FALSE(FolderLiesOnSource((dir / "out").string(), u"/no/such/device"));

  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  const std::string node = NodeFor(st.st_dev);
  fs::remove_all(dir);
  if (node.empty()) GTEST_SKIP() << "the temporary folder's file system has no block device node here";
  // A folder not made yet, two levels below an existing one, is judged by that existing parent.
  EXPECT_TRUE(FolderLiesOnSource((dir / "new" / "deeper").string(), Utf8ToUtf16(node)));
}

}  // namespace
}  // namespace kovra::platform
