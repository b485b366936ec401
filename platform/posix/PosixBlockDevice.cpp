// Block devices and image files on Linux: open(O_RDONLY), pread, BLKSSZGET and BLKGETSIZE64.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"

namespace kovra::platform {
namespace {

// Opens disks, partitions and image files for reading and wraps the descriptor in a device object
// that answers positioned reads. OpenDeviceReadOnly turns a path or a drive number into a path,
// and OpenPath opens it. OpenDescriptorReadOnly starts instead from a descriptor that is already
// open. Both routes meet in FromDescriptor, which finds size, sector size and kind, then either
// closes the descriptor or gives it to the device, whose destructor closes it. Failures come back
// as text in the result, with no device set.
class PosixBlockDevice final : public IBlockDevice {
 public:
  PosixBlockDevice(int fd, uint64_t size, uint32_t sectorSize) : m_fd(fd), m_nSize(size), m_nSectorSize(sectorSize) {}
  ~PosixBlockDevice() override { ::close(m_fd); }

  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= m_nSize) return 0;
    // Clamped to the known end: with a size of 1000, a read of 512 at offset 900 asks for 100
    // bytes. The check above keeps the subtraction from wrapping.
    count = size_t(std::min<uint64_t>(count, m_nSize - offset));
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // pread may return fewer bytes than asked, so the loop goes on until the range is full.
    while (done < count) {
      const ssize_t got = ::pread(m_fd, out + done, count - done, off_t(offset + done));
      if (got < 0) {
        if (errno == EINTR) continue;
        // Bytes already read are kept and the error is held back; a caller that continues at the
        // new offset meets it there as -1.
        return done > 0 ? int64_t(done) : -1;
      }
      if (got == 0) break;
      done += size_t(got);
    }
    return int64_t(done);
  }
  uint64_t SizeInBytes() const override { return m_nSize; }
  uint32_t ReportedSectorSize() const override { return m_nSectorSize; }

 private:
  int m_fd;
  uint64_t m_nSize;
  uint32_t m_nSectorSize;
};

std::string OpenErrorText(const std::string& path, int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      // Root is refused only by a policy above file permissions (a container's device rules, a locked device).
      if (::geteuid() == 0)
        return "Permission denied opening " + path + ": the system refuses raw access to it even as root.";
      // Joining the disk group helps only with block devices, so an image file gets its own text;
      // if stat fails as well, the general advice below is used.
      if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && !S_ISBLK(st.st_mode))
        return "Permission denied opening " + path + ": this account may not read the file.";
      return "Permission denied opening " + path + ": run as root or join the disk group.";
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return "No such device or file: " + path + ".";
    default:
      return "Cannot open " + path + ": " + std::strerror(err) + ".";
  }
}

// Whole disks in the order the system lists them (loop and RAM disks are not drives).
std::vector<std::string> PhysicalDiskNodes() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir("/sys/block")) {
    while (dirent* e = ::readdir(dir)) {
      std::string n = e->d_name;
      if (n == "." || n == ".." || n.rfind("loop", 0) == 0 || n.rfind("ram", 0) == 0 || n.rfind("zram", 0) == 0)
        continue;
      names.push_back("/dev/" + n);
    }
    ::closedir(dir);
  }
  // readdir promises no order, so sorting is what ties a drive number to the same disk while the
  // set of disks is unchanged.
  std::sort(names.begin(), names.end());
  return names;
}

// Takes ownership of `fd`.
OpenedDevice FromDescriptor(int fd, const std::string& path, DeviceKind kindIfDisk) {
  OpenedDevice result;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The text is built before close, which may overwrite errno.
    result.m_strError = OpenErrorText(path, errno);
    ::close(fd);
    return result;
  }
  uint64_t size = 0;
  uint32_t sectorSize = 0;
  if (S_ISBLK(st.st_mode)) {
    int logical = 0;
    // A failed query is not fatal: the sector size stays 0, meaning not known. Without a size,
    // however, ReadAt could not bound its reads, so that failure ends the open.
    if (::ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0) sectorSize = uint32_t(logical);
    if (::ioctl(fd, BLKGETSIZE64, &size) != 0) {
      result.m_strError = "Cannot read the size of " + path + ": " + std::strerror(errno) + ".";
      ::close(fd);
      return result;
    }
    // A partition has a "partition" attribute in sysfs; a whole disk does not.
    const std::string base = path.substr(path.find_last_of('/') + 1);
    struct stat part {};
    // For /dev/sda1 this looks for /sys/class/block/sda1/partition.
    const bool isPartition = ::stat(("/sys/class/block/" + base + "/partition").c_str(), &part) == 0;
    result.m_nKind = isPartition ? DeviceKind::Volume : kindIfDisk;
  } else if (S_ISREG(st.st_mode)) {
    size = uint64_t(st.st_size);
    sectorSize = 512;
    result.m_nKind = kindIfDisk;
  } else {
    result.m_strError = path + " is neither a block device nor an image file.";
    ::close(fd);
    return result;
  }
  result.m_pDevice = std::make_unique<PosixBlockDevice>(fd, size, sectorSize);
  return result;
}

OpenedDevice OpenPath(const std::string& path, DeviceKind kindIfDisk) {
  // Read-only, always: nothing in the program opens a source for writing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    OpenedDevice result;
    result.m_bAccessDenied = errno == EACCES || errno == EPERM;
    result.m_strError = OpenErrorText(path, errno);
    return result;
  }
  return FromDescriptor(fd, path, kindIfDisk);
}

}  // namespace

OpenedDevice OpenDeviceReadOnly(const std::u16string& name16) {
  const std::string name = Utf16ToUtf8(name16);
  if (!name.empty() && name[0] == '/') return OpenPath(name, DeviceKind::Physical);
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const auto disks = PhysicalDrivePaths();
    // The length check keeps std::stoul from throwing on a huge number; SIZE_MAX then fails the
    // range check like any other missing drive.
    const size_t index = name.size() > 6 ? SIZE_MAX : std::stoul(name);
    if (index >= disks.size()) {
      OpenedDevice none;
      none.m_strError = "There is no physical drive " + name + ".";
      return none;
    }
    return OpenPath(disks[index], DeviceKind::Physical);
  }
  OpenedDevice none;
  none.m_strError = "Volume letters such as " + name + " are not used on this system; give the device path.";
  return none;
}

BlockDeviceOpener DefaultOpener() { return &OpenDeviceReadOnly; }

std::vector<std::string> PhysicalDrivePaths() { return PhysicalDiskNodes(); }

// Takes ownership of `fd`: it is closed on each refusal, and otherwise passes to FromDescriptor.
OpenedDevice OpenDescriptorReadOnly(int fd, const std::string& path) {
  if (fd < 0) {
    OpenedDevice none;
    none.m_strError = "No descriptor was handed over for " + path + ".";
    return none;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // The access mode is a field of several bits, so it is masked out and compared whole. A
  // descriptor that fcntl rejects gives -1 and is refused too.
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) {
    ::close(fd);
    OpenedDevice none;
    none.m_strError = "The descriptor handed over for " + path + " is not open read-only; it is not used.";
    return none;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return FromDescriptor(fd, path, DeviceKind::Physical);
}

bool RunningAsRoot() { return ::geteuid() == 0; }

}  // namespace kovra::platform
