#pragma once
// The one interface through which the program reads a medium. Implemented in platform/ for real block
// devices and image files (always opened read-only) and in tests/support/ by memory and failing devices.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kovra {

class IBlockDevice {
 public:
  virtual ~IBlockDevice() = default;

  // Reads up to `count` bytes at byte `offset` into `buffer`. Returns the number of bytes delivered (short
  // or 0 at and past the end of the medium), or -1 on an I/O error. Bytes not delivered are left as they
  // were. Implementations may refuse reads that are not whole sectors (-1), as raw devices do.
  virtual int64_t ReadAt(uint64_t offset, void* buffer, size_t count) = 0;

  // Size of the medium in bytes.
  virtual uint64_t SizeInBytes() const = 0;

  // The logical sector size the system reports for the medium; 0 when it reports none, in which case the
  // drive object finds it by probing reads.
  virtual uint32_t ReportedSectorSize() const = 0;
};

// How a device name was understood by the opener.
enum class DeviceKind : uint32_t { None = 0, Physical = 1, Volume = 2 };

struct OpenedDevice {
  std::unique_ptr<IBlockDevice> m_pDevice;  // null on failure
  DeviceKind m_nKind = DeviceKind::None;
  std::string m_strError;  // one sentence for the user when m_pDevice is null
  // The system refused the access rights (not a missing device): a route with more rights, such as a
  // privileged service that hands out a read-only descriptor, may still open it.
  bool m_bAccessDenied = false;
};

// Opens a device by name, read-only. Names: "0", "1"... (physical drive number), "E:" (volume letter) or
// an absolute path (block device or image file). Supplied by platform/ and handed to the drive object.
using BlockDeviceOpener = std::function<OpenedDevice(const std::u16string& name)>;

}  // namespace kovra
