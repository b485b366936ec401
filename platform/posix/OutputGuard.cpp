// Keeps recovered files off the medium they are recovered from.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"

namespace kovra::platform {
namespace {

std::string DevName(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

// The whole disk that holds block device `dev` ("8:0" for "8:1"), from the sysfs tree: a partition has a
// "partition" file and its disk is the parent folder. Unknown devices are their own disk.
std::string DiskOf(dev_t dev, const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path node = fs::canonical(fs::path(root) / DevName(dev), ec);
  if (ec) return DevName(dev);
  if (!fs::exists(node / "partition", ec)) return DevName(dev);
  std::ifstream in(node.parent_path() / "dev");
  std::string parent;
  if (std::getline(in, parent) && !parent.empty()) return parent;
  return DevName(dev);
}

}  // namespace

bool FolderLiesOnSource(const std::string& folder, const std::u16string& source, const std::string& sysDevBlockRoot) {
  namespace fs = std::filesystem;
  struct stat src {};
  if (::stat(Utf16ToUtf8(source).c_str(), &src) != 0 || !S_ISBLK(src.st_mode)) return false;
  // The folder may not exist yet: the nearest existing parent tells where it would be made.
  std::error_code ec;
  fs::path probe = fs::absolute(folder, ec);
  struct stat out {};
  while (::stat(probe.c_str(), &out) != 0) {
    if (!probe.has_parent_path() || probe.parent_path() == probe) return false;
    probe = probe.parent_path();
  }
  if (out.st_dev == src.st_rdev) return true;
  // A whole disk holds every file system on its partitions.
  const std::string srcName = DevName(src.st_rdev);
  return DiskOf(src.st_rdev, sysDevBlockRoot) == srcName && DiskOf(out.st_dev, sysDevBlockRoot) == srcName;
}

}  // namespace kovra::platform
