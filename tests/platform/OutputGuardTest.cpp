// Recovered files must not be written onto the medium they come from.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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

TEST(OutputGuard, FolderBesideALoopDevicesBackingFileIsNotOnIt) {
  // A loop device (a node numbered 7:200 here, described by a fake /sys/dev/block) backed by card.img in
  // the temporary folder. Writing beside card.img does not change it: that used to be refused as "on the
  // loop device". A folder whose file system is itself made of card.img is on the source.
  const fs::path dir = fs::temp_directory_path() / ("kovra-guard-loop-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sys");
  const fs::path image = dir / "card.img";
  std::ofstream(image) << "the loop device's bytes";
  const fs::path loop = dir / "loop200";
  if (::mknod(loop.c_str(), S_IFBLK | 0600, makedev(7, 200)) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "making a block device node needs root; skipping";
  }
  auto describeLoop = [&dir, &image](const std::string& device) {
    fs::create_directories(dir / "sys" / device / "loop");
    std::ofstream(dir / "sys" / device / "loop" / "backing_file") << image.string() << "\n";
  };
  describeLoop("7:200");
  EXPECT_FALSE(FolderLiesOnSource((dir / "out").string(), Utf8ToUtf16(loop.string()), (dir / "sys").string()));
  // The temporary folder's own file system described as a loop device over card.img.
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  describeLoop(std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)));
  EXPECT_TRUE(FolderLiesOnSource((dir / "out").string(), Utf8ToUtf16(loop.string()), (dir / "sys").string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kovra::platform
