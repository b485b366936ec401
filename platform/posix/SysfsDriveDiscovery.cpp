// Drive discovery from sysfs and the udev database; file-system facts through the volume prober.
#include "platform/posix/SysfsDriveDiscovery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/DriveDiscovery.h"
#include "platform/posix/BlkidVolumeProber.h"

namespace kovra::platform {
namespace {

// Describes disks and volumes by reading small text files under the roots held in m_roots. Both
// listings walk the block folder with ListFolder and DescribeDisk, and build device paths with
// DeviceNode. A missing attribute reads as empty text or 0 instead of an error, and that is the
// signal to try the next source. PhysicalDrives uses sysfs and udev alone, while LogicalDrives
// asks the volume prober first, then udev, then a mount table read once per call. The class itself
// keeps no results between calls.
constexpr uint64_t kSysfsSectorBytes = 512;      // sysfs "size" counts 512-byte units whatever the device
constexpr uint64_t kExtendedContainerBytes = 1024;  // how the kernel shows an extended-partition container
constexpr size_t kMaxAttributeBytes = 4096;

// Strips white space and NUL bytes from both ends, since hardware strings are often padded to a
// fixed width. Text made only of these becomes empty, which callers take as "not given".
std::string Trim(std::string text) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c) && c != '\0'; };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  return text;
}

std::optional<std::string> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data(kMaxAttributeBytes, '\0');
  in.read(data.data(), std::streamsize(data.size()));
  // A short read sets the stream's fail bit although the data is good, so gcount decides how much
  // to keep. Content past kMaxAttributeBytes is dropped.
  data.resize(size_t(in.gcount()));
  return data;
}

std::string ReadAttribute(const std::string& path) {
  auto raw = ReadRaw(path);
  return raw ? Trim(*raw) : std::string();
}

// Returns 0 for a missing file, for text with anything but digits, and for a number too large for
// stoull. Callers therefore can't tell a real 0 from an unknown value.
uint64_t ReadNumber(const std::string& path) {
  const std::string text = ReadAttribute(path);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return 0;
  try {
    return std::stoull(text);
  } catch (...) {
    return 0;
  }
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Entries of a folder, in natural order (sda, sdb ... sdz, sdaa; nvme0n1 before nvme10n1).
std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(dir);
  }
  // Shorter names come first and equal lengths compare as text, so sda2 precedes sda10, which
  // plain text order would reverse.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

bool IsNotADrive(const std::string& name) {
  return name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0;
}

// The "E:KEY=VALUE" properties of a device in the udev database, keyed by "major:minor".
std::map<std::string, std::string> UdevProperties(const std::string& udevRoot, const std::string& majorMinor) {
  std::map<std::string, std::string> properties;
  // Without a device number there is no database entry to look for; for "8:0" the file is "b8:0".
  if (majorMinor.empty()) return properties;
  std::ifstream in(udevRoot + "/b" + majorMinor);
  std::string line;
  for (int n = 0; n < 4096 && std::getline(in, line); ++n) {
    if (line.rfind("E:", 0) != 0) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // "E:ID_FS_TYPE=ext4" has its '=' at 12, so the key is the 10 characters from 2 and the value
    // is "ext4". Only the first '=' splits, so a value may contain more of them.
    properties[line.substr(2, eq - 2)] = line.substr(eq + 1);
  }
  return properties;
}

std::string Property(const std::map<std::string, std::string>& properties, const char* key) {
  const auto it = properties.find(key);
  return it == properties.end() ? std::string() : it->second;
}

// udev writes unsafe bytes of labels as \xHH.
std::string DecodeUdevEscapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs all four characters of an escape: "My\x20Disk" becomes "My Disk", while a cut-off
    // "\x2" at the end is copied as it stands. Decoding byte by byte also puts multi-byte UTF-8
    // characters back together.
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && std::isxdigit((unsigned char)text[i + 2]) &&
        std::isxdigit((unsigned char)text[i + 3])) {
      out.push_back(char(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// File-system types of mounted devices, by device node, from the mount table.
std::map<std::string, std::string> MountedTypes(const std::string& mountsPath) {
  std::map<std::string, std::string> types;
  std::ifstream in(mountsPath);
  std::string line;
  for (int n = 0; n < 65536 && std::getline(in, line); ++n) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    // emplace keeps the first entry when a device is mounted more than once. The line "/dev/sda1 /
    // ext4 rw 0 0" maps /dev/sda1 to ext4.
    if (fields >> device >> mountPoint >> type) types.emplace(device, type);
  }
  return types;
}

// The unit serial number page (SCSI VPD 0x80): 4 header bytes, then the serial's length at byte 3.
std::string SerialFromVpdPage80(const std::string& page) {
  if (page.size() < 4 || uint8_t(page[1]) != 0x80) return {};
  // The stated length is capped by the bytes present: a 10-byte page claiming 20 yields 6. The
  // size check above keeps the subtraction from wrapping.
  const size_t length = std::min<size_t>(uint8_t(page[3]), page.size() - 4);
  std::string serial;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(page[4 + i]);
    if (std::isprint(c)) serial.push_back(char(c));
  }
  return Trim(serial);
}

// Some buses give a numeric ID such as "0x1af4" as the vendor, which would be no use in a caption.
bool LooksLikeBusId(const std::string& vendor) {
  return vendor.size() > 2 && vendor[0] == '0' && (vendor[1] == 'x' || vendor[1] == 'X');
}

struct DiskFolder {
  std::string m_strName;
  std::string m_strPath;  // <sys>/block/<name>
  bool m_bHasDevice = false;
  DriveType m_nType = DriveType::Fixed;
};

DiskFolder DescribeDisk(const std::string& sysBlock, const std::string& name) {
  DiskFolder d;
  d.m_strName = name;
  d.m_strPath = sysBlock + "/" + name;
  d.m_bHasDevice = Exists(d.m_strPath + "/device");
  const bool optical = name.rfind("sr", 0) == 0 || ReadAttribute(d.m_strPath + "/device/type") == "5";
  // Optical is tested first because such drives usually report themselves as removable too.
  if (optical) d.m_nType = DriveType::Optical;
  else if (ReadAttribute(d.m_strPath + "/removable") == "1") d.m_nType = DriveType::Removable;
  return d;
}

std::string DeviceNode(const std::string& devRoot, const std::string& folder, const std::string& name) {
  std::string devName;
  if (auto uevent = ReadRaw(folder + "/uevent")) {
    std::istringstream in(*uevent);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("DEVNAME=", 0) == 0) devName = Trim(line.substr(8));
  }
  if (devName.empty()) {
    devName = name;
    // Sysfs can't hold a '/' in a folder name and shows it as '!': "cciss!c0d0" stands for
    // /dev/cciss/c0d0. Used only when uevent names no node.
    std::replace(devName.begin(), devName.end(), '!', '/');
  }
  return devRoot + "/" + devName;
}

}  // namespace

// A null `prober` is replaced here, so m_pProber is set from construction on; Prober() and
// LogicalDrives dereference it unchecked.
CSysfsDriveDiscovery::CSysfsDriveDiscovery(SysfsRoots roots, std::unique_ptr<IVolumeProber> prober)
    : m_roots(std::move(roots)), m_pProber(prober ? std::move(prober) : std::make_unique<CBlkidVolumeProber>()) {}

std::vector<DiscoveredDisk> CSysfsDriveDiscovery::PhysicalDrives() {
  std::vector<DiscoveredDisk> disks;
  for (const std::string& name : ListFolder(m_roots.m_strSysBlock)) {
    if (IsNotADrive(name)) continue;
    const DiskFolder folder = DescribeDisk(m_roots.m_strSysBlock, name);
    // Device-mapper and software RAID entries have no "device" link and drop out here, though
    // LogicalDrives still considers them.
    if (!folder.m_bHasDevice || folder.m_nType == DriveType::Optical) continue;
    const auto udev = UdevProperties(m_roots.m_strUdevData, ReadAttribute(folder.m_strPath + "/dev"));

    DiscoveredDisk disk;
    std::string vendor = ReadAttribute(folder.m_strPath + "/device/vendor");
    if (LooksLikeBusId(vendor)) vendor.clear();
    std::string model = ReadAttribute(folder.m_strPath + "/device/model");
    if (model.empty()) model = ReadAttribute(folder.m_strPath + "/device/name");
    if (model.empty()) {
      model = Property(udev, "ID_MODEL");
      // udev stores spaces in ID_MODEL as underscores.
      std::replace(model.begin(), model.end(), '_', ' ');
    }
    // Trimming the joined text covers a missing vendor or model; with both missing it is empty and
    // the kernel name takes over.
    disk.m_strCaption = Trim(vendor + " " + model);
    if (disk.m_strCaption.empty()) disk.m_strCaption = "Disk " + name;
    disk.m_strDeviceNode = DeviceNode(m_roots.m_strDev, folder.m_strPath, name);
    // 1953525168 units give 1000204886016 bytes, also on a disk with 4096-byte sectors.
    disk.m_nSize = ReadNumber(folder.m_strPath + "/size") * kSysfsSectorBytes;
    disk.m_nBytesPerSector = uint32_t(ReadNumber(folder.m_strPath + "/queue/logical_block_size"));
    disk.m_nType = folder.m_nType;

    // Each later source is read only while the serial is still empty, and it may stay empty after
    // the last one.
    disk.m_strSerial = Trim(Property(udev, "ID_SERIAL_SHORT"));
    if (disk.m_strSerial.empty()) disk.m_strSerial = Trim(Property(udev, "ID_SERIAL"));
    if (disk.m_strSerial.empty()) disk.m_strSerial = ReadAttribute(folder.m_strPath + "/serial");
    if (disk.m_strSerial.empty()) disk.m_strSerial = ReadAttribute(folder.m_strPath + "/device/serial");
    if (disk.m_strSerial.empty())
      disk.m_strSerial = SerialFromVpdPage80(ReadRaw(folder.m_strPath + "/device/vpd_pg80").value_or(""));
    disks.push_back(std::move(disk));
  }
  return disks;
}

std::vector<DiscoveredVolume> CSysfsDriveDiscovery::LogicalDrives() {
  std::vector<DiscoveredVolume> volumes;
  // Facts of a volume: probed; when the device cannot be read (no right to) or the probe recognises nothing,
  // what the udev database recorded, and failing that the mount table's file-system type.
  const std::map<std::string, std::string> mounted = MountedTypes(m_roots.m_strMounts);
  const auto factsOf = [this, &mounted](const std::string& node, const std::string& folder) {
    VolumeFacts facts = m_pProber->Probe(node, 0, 0);
    if (facts.m_bFound) return facts;
    const auto udev = UdevProperties(m_roots.m_strUdevData, ReadAttribute(folder + "/dev"));
    // The encoded label is preferred because it keeps the bytes that udev replaces in the plain
    // one; the plain label is used undecoded.
    std::string label = DecodeUdevEscapes(Property(udev, "ID_FS_LABEL_ENC"));
    if (label.empty()) label = Property(udev, "ID_FS_LABEL");
    facts = FactsFromProbeValues(Property(udev, "ID_FS_TYPE"), Property(udev, "ID_FS_VERSION"), label,
                                 Property(udev, "ID_FS_UUID"));
    if (facts.m_bFound) return facts;
    const auto it = mounted.find(node);
    return it == mounted.end() ? facts : FactsFromProbeValues(it->second, "", "", "");
  };

  for (const std::string& name : ListFolder(m_roots.m_strSysBlock)) {
    if (IsNotADrive(name)) continue;
    const DiskFolder disk = DescribeDisk(m_roots.m_strSysBlock, name);
    bool hasPartitions = false;
    for (const std::string& child : ListFolder(disk.m_strPath)) {
      const std::string folder = disk.m_strPath + "/" + child;
      // Partitions are subfolders of their disk, beside others such as "queue" that lack this
      // attribute.
      if (!Exists(folder + "/partition")) continue;
      // Set before the size checks, so a disk whose partitions are all skipped is still not
      // offered as one whole volume.
      hasPartitions = true;
      DiscoveredVolume volume;
      volume.m_nSize = ReadNumber(folder + "/size") * kSysfsSectorBytes;
      // Two units (1024 bytes) are skipped and three are kept. A size of 0 passes: the partition
      // is listed, but without facts.
      if (volume.m_nSize > 0 && volume.m_nSize <= kExtendedContainerBytes) continue;
      volume.m_strDeviceNode = DeviceNode(m_roots.m_strDev, folder, child);
      volume.m_nType = disk.m_nType;
      if (volume.m_nSize > 0) volume.m_facts = factsOf(volume.m_strDeviceNode, folder);
      volumes.push_back(std::move(volume));
    }
    if (hasPartitions) continue;
    DiscoveredVolume whole;
    whole.m_nSize = ReadNumber(disk.m_strPath + "/size") * kSysfsSectorBytes;
    if (whole.m_nSize == 0) continue;
    whole.m_strDeviceNode = DeviceNode(m_roots.m_strDev, disk.m_strPath, name);
    whole.m_nType = disk.m_nType;
    whole.m_facts = factsOf(whole.m_strDeviceNode, disk.m_strPath);
    // A disk without partitions counts as a volume only when a file system was recognised, so a
    // blank disk is left out.
    if (whole.m_facts.m_bFound) volumes.push_back(std::move(whole));
  }
  return volumes;
}

std::unique_ptr<IDriveDiscovery> CreateSystemDriveDiscovery() { return std::make_unique<CSysfsDriveDiscovery>(); }

}  // namespace kovra::platform
