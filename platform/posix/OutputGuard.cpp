// Keeps recovered files off the medium they are recovered from.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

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

// An image file as a key: its device and inode, so that every name of it (links, bind mounts) is one.
std::string FileKey(const struct stat& st) {
  return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The disk of block device `dev`, and when that disk is a loop device, its backing file and what that
// file lies on in turn, as keys ("disk 8:0", "file D:I"), for at most `levels` disks (loop devices
// stacked deeper end the walk).
std::set<std::string> Underneath(dev_t dev, const std::string& root, int levels = 8) {
  std::set<std::string> parts;
  for (int level = 0; level < levels; ++level) {
    const std::string disk = DiskOf(dev, root);
    if (!parts.insert("disk " + disk).second) break;
    std::ifstream in(std::filesystem::path(root) / disk / "loop" / "backing_file");
    std::string backing;
    if (!std::getline(in, backing) || backing.empty()) break;
    const std::string deleted = " (deleted)";
    if (backing.size() > deleted.size() && backing.compare(backing.size() - deleted.size(), deleted.size(), deleted) == 0)
      break;  // the file behind it is gone: nothing of ours can be it
    struct stat st {};
    if (::stat(backing.c_str(), &st) != 0) break;
    parts.insert(FileKey(st));
    dev = st.st_dev;
  }
  return parts;
}

}  // namespace

bool FolderLiesOnSource(const std::string& folder, const std::u16string& source, const std::string& sysDevBlockRoot) {
  namespace fs = std::filesystem;
  struct stat src {};
  if (::stat(Utf16ToUtf8(source).c_str(), &src) != 0) return false;
  if (!S_ISBLK(src.st_mode) && !S_ISREG(src.st_mode)) return false;
  // The folder may not exist yet: the nearest existing parent tells where it would be made.
  std::error_code ec;
  fs::path probe = fs::absolute(folder, ec);
  struct stat out {};
  while (::stat(probe.c_str(), &out) != 0) {
    if (!probe.has_parent_path() || probe.parent_path() == probe) return false;
    probe = probe.parent_path();
  }
  // What the source's bytes are: its disk (a whole disk holds every file system on its partitions), or the
  // image file; and, for a loop device, the file behind it, but not the disk that file lies on: files
  // written beside the backing file do not change it. What the folder's file system is made of, following
  // loop devices down to the disk or file that finally holds the bytes (a bind mount shows the file system
  // it comes from, so it needs nothing more).
  const std::set<std::string> sourceParts = S_ISBLK(src.st_mode) ? Underneath(src.st_rdev, sysDevBlockRoot, 1)
                                                                 : std::set<std::string>{FileKey(src)};
  if (S_ISBLK(src.st_mode) && out.st_dev == src.st_rdev) return true;
  for (const std::string& part : Underneath(out.st_dev, sysDevBlockRoot))
    if (sourceParts.count(part)) return true;
  return false;
}

}  // namespace kovra::platform
