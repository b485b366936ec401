/*
 * Runs drive discovery against a made-up system tree, so that results do not depend on the
 * machine's own disks. FakeSystem writes the small text files that discovery reads and hands over
 * their locations through Roots(), while ScriptedProber takes the place of real probing with
 * answers set per device node. A test writes the whole tree and fills in the answers first, then
 * creates the discovery and compares its physical or logical list.
 */
#include "platform/posix/SysfsDriveDiscovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace kovra::platform {
namespace {

namespace fs = std::filesystem;

// A fake system tree (sysfs, udev database, /dev, mount table) in a temporary folder.
class FakeSystem {
 public:
  // The process ID and a counter give each instance its own folder, even within one run. Anything
  // left there by an earlier process with the same ID is removed first.
  FakeSystem() {
    m_root = fs::temp_directory_path() / ("kovra-sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(++s_nCount));
    fs::remove_all(m_root);
    fs::create_directories(m_root / "sys/block");
    fs::create_directories(m_root / "udev");
    fs::create_directories(m_root / "dev");
    Write("mounts", "");
  }
  ~FakeSystem() { fs::remove_all(m_root); }

  // Replaces the file if it exists, so a test can call Disk() for the defaults and then overwrite
  // one, such as removable. Binary mode and std::string keep zero bytes intact.
  void Write(const std::string& relative, const std::string& text) {
    const fs::path p = m_root / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A block device folder with its size in 512-byte units and major:minor.
  void Disk(const std::string& name, uint64_t units, const std::string& dev, bool withDevice = true) {
    Write("sys/block/" + name + "/size", std::to_string(units) + "\n");
    Write("sys/block/" + name + "/dev", dev + "\n");
    Write("sys/block/" + name + "/removable", "0\n");
    Write("sys/block/" + name + "/queue/logical_block_size", "512\n");
    // The device folder marks a disk with hardware behind it; dm-0 is made without one.
    if (withDevice) fs::create_directories(m_root / "sys/block" / name / "device");
    // The node is only an empty ordinary file, so nothing can be read from it and facts have to
    // come from the prober, udev or the mount table.
    Write("dev/" + name, "");
  }
  void Partition(const std::string& disk, const std::string& name, uint64_t units, const std::string& dev) {
    const std::string base = "sys/block/" + disk + "/" + name;
    // Partitions sit inside their disk's folder and have no removable file of their own.
    Write(base + "/partition", "1\n");
    Write(base + "/size", std::to_string(units) + "\n");
    Write(base + "/dev", dev + "\n");
    Write("dev/" + name, "");
  }
  SysfsRoots Roots() const {
    // Filled by position, so the order must match the fields of SysfsRoots: block folder, udev
    // database, device folder, mount table.
    return {(m_root / "sys/block").string(), (m_root / "udev").string(), (m_root / "dev").string(),
            (m_root / "mounts").string()};
  }
  std::string Node(const std::string& name) const { return (m_root / "dev" / name).string(); }

 private:
  fs::path m_root;
  static inline int s_nCount = 0;
};

// Answers by path alone and ignores offset and size. A path without an entry gets default facts,
// which stands for a device that could not be read or holds nothing.
class ScriptedProber : public IVolumeProber {
 public:
  VolumeFacts Probe(const std::string& path, uint64_t offset, uint64_t size) override {
    ++m_nCalls;
    const auto it = m_facts.find(path);
    return it == m_facts.end() ? VolumeFacts{} : it->second;
  }
  std::map<std::string, VolumeFacts> m_facts;
  int m_nCalls = 0;
};

// The serial is marked as present even when it is 0, as for the disc in sr0.
VolumeFacts Found(const std::string& fs, const std::string& label, uint32_t serial) {
  VolumeFacts f;
  f.m_bFound = true;
  f.m_strFileSystem = fs;
  f.m_strLabel = label;
  f.m_bHasSerial = true;
  f.m_nVolumeSerial = serial;
  return f;
}

TEST(SysfsDiscovery, PhysicalDrivesWithCaptionSerialSizeAndSectorSize) {
  FakeSystem sys;
  sys.Disk("sda", 976773168, "8:0");
  sys.Write("sys/block/sda/device/vendor", "ATA     \n");
  sys.Write("sys/block/sda/device/model", "Samsung SSD 860 \n");
  sys.Write("udev/b8:0", "S:disk/by-id/ata-x\nE:ID_SERIAL=Samsung_SSD_860_S3Z9NB0K\nE:ID_SERIAL_SHORT=S3Z9NB0K\n");
  sys.Disk("sdb", 31116288, "8:16");
  sys.Write("sys/block/sdb/removable", "1\n");
  sys.Write("sys/block/sdb/device/vendor", "Kingston\n");
  sys.Write("sys/block/sdb/device/model", "DataTraveler 3.0\n");
  sys.Write("udev/b8:16", "E:ID_SERIAL=Kingston_DataTraveler_3.0_0019E06B\n");  // no short form
  sys.Disk("sdaa", 2048, "65:160");  // sorts after sdb, as the kernel names them
  // The length 12 is needed because the text contains zero bytes, at the first of which a plain
  // literal would end. Four header bytes, the last giving the length 8, come before "  ZA1B2C".
  sys.Write("sys/block/sdaa/device/vpd_pg80", std::string("\x00\x80\x00\x08  ZA1B2C", 12));
  sys.Disk("vda", 536870912, "254:0");
  sys.Write("sys/block/vda/device/vendor", "0x1af4\n");  // a bus id, not a maker
  sys.Write("sys/block/vda/serial", "886631111141486\n");
  sys.Disk("nvme0n1", 1000215216, "259:0");
  sys.Write("sys/block/nvme0n1/device/model", "WDC PC SN530\n");
  sys.Write("sys/block/nvme0n1/device/serial", "  21134N800123  \n");
  sys.Write("sys/block/nvme0n1/queue/logical_block_size", "4096\n");
  sys.Disk("mmcblk0", 0, "179:0");  // card reader without a card: listed here, skipped by the list rules
  sys.Write("sys/block/mmcblk0/device/name", "SD32G\n");
  // This disk, zram0 and sr0 do have a device folder and must still be left out of the physical
  // list.
  sys.Disk("loop0", 1000, "7:0");
  sys.Disk("zram0", 1000, "252:0");
  sys.Disk("sr0", 1000, "11:0");
  sys.Disk("dm-0", 1000, "253:0", /*withDevice=*/false);

  CSysfsDriveDiscovery discovery(sys.Roots(), std::make_unique<ScriptedProber>());
  const auto disks = discovery.PhysicalDrives();
  std::vector<std::string> nodes;
  for (const auto& d : disks) nodes.push_back(d.m_strDeviceNode);
  // Shorter names come first and equal lengths go alphabetically, so vda precedes sdaa. The
  // indexes used below rely on this order.
  EXPECT_EQ(nodes, (std::vector<std::string>{sys.Node("sda"), sys.Node("sdb"), sys.Node("vda"), sys.Node("sdaa"),
                                             sys.Node("mmcblk0"), sys.Node("nvme0n1")}));
  const auto& sda = disks[0];
  // Vendor and model are joined by one space after their padding is trimmed.
  EXPECT_EQ(sda.m_strCaption, "ATA Samsung SSD 860");
  EXPECT_EQ(sda.m_strSerial, "S3Z9NB0K");
  EXPECT_EQ(sda.m_nSize, 976773168ull * 512);
  EXPECT_EQ(sda.m_nBytesPerSector, 512u);
  EXPECT_EQ(sda.m_nType, DriveType::Fixed);
  // With no ID_SERIAL_SHORT in the udev entry, the long ID_SERIAL is used.
  EXPECT_EQ(disks[1].m_strSerial, "Kingston_DataTraveler_3.0_0019E06B");
  EXPECT_EQ(disks[1].m_nType, DriveType::Removable);
  // The vendor is only a bus ID and there is no model, so the caption falls back to the device
  // name.
  EXPECT_EQ(disks[2].m_strCaption, "Disk vda");
  EXPECT_EQ(disks[2].m_strSerial, "886631111141486");
  EXPECT_EQ(disks[3].m_strSerial, "ZA1B2C");
  EXPECT_EQ(disks[4].m_strCaption, "SD32G");
  EXPECT_EQ(disks[4].m_nSize, 0u);
  EXPECT_EQ(disks[5].m_strCaption, "WDC PC SN530");
  EXPECT_EQ(disks[5].m_strSerial, "21134N800123");
  EXPECT_EQ(disks[5].m_nBytesPerSector, 4096u);
}

TEST(SysfsDiscovery, VolumesFromPartitionsAndWholeDiskFileSystems) {
  FakeSystem sys;
  sys.Disk("sda", 1000000, "8:0");
  sys.Partition("sda", "sda1", 409600, "8:1");
  sys.Partition("sda", "sda2", 500000, "8:2");
  sys.Partition("sda", "sda3", 2, "8:3");  // extended container
  sys.Disk("sdb", 31116288, "8:16");
  sys.Write("sys/block/sdb/removable", "1\n");
  sys.Partition("sdb", "sdb1", 31114240, "8:17");
  sys.Disk("vda", 536870912, "254:0");  // a file system on the whole disk
  // The prober has no entry for it, so it must not be listed.
  sys.Disk("vdb", 2048, "254:16");       // whole disk, nothing on it
  sys.Disk("sr0", 1400000, "11:0");
  sys.Disk("dm-0", 80000, "253:0", false);
  sys.Disk("sdc", 4000, "8:32");  // unreadable here: facts from the udev database
  sys.Partition("sdc", "sdc1", 3000, "8:33");
  // The doubled backslashes put a literal \x20 in the file, as udev encodes a space. Plain
  // ID_FS_LABEL has an underscore there instead.
  sys.Write("udev/b8:33", "E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\nE:ID_FS_LABEL=MY_CARD\n"
                          "E:ID_FS_LABEL_ENC=MY\\x20CARD\nE:ID_FS_UUID=6C1D-2E3F\n");
  sys.Disk("sdd", 4000, "8:48");  // unreadable, no udev data, but mounted
  sys.Partition("sdd", "sdd1", 3000, "8:49");
  sys.Write("mounts", sys.Node("sdd1") + " /mnt/x ext4 rw,relatime 0 0\n");

  auto prober = std::make_unique<ScriptedProber>();
  prober->m_facts[sys.Node("sda1")] = Found("NTFS", "System", 0x1234ABCD);
  prober->m_facts[sys.Node("sda2")] = Found("FAT32", "", 0x0BADF00D);
  prober->m_facts[sys.Node("sdb1")] = Found("exFAT", "CARD", 0x11112222);
  prober->m_facts[sys.Node("vda")] = Found("ext4", "", 0x0B1C2D3E);
  prober->m_facts[sys.Node("sr0")] = Found("iso9660", "CDROM", 0);
  prober->m_facts[sys.Node("dm-0")] = Found("xfs", "data", 7);
  // Ownership moves into the discovery on the next line, so this plain pointer is kept to read the
  // call count and is valid only while discovery lives.
  ScriptedProber* probes = prober.get();
  CSysfsDriveDiscovery discovery(sys.Roots(), std::move(prober));
  const auto volumes = discovery.LogicalDrives();

  std::map<std::string, DiscoveredVolume> byNode;
  for (const auto& v : volumes) byNode[v.m_strDeviceNode] = v;
  // The eight are sda1, sda2, sdb1, vda, sr0, dm-0, sdc1 and sdd1.
  EXPECT_EQ(byNode.size(), 8u);
  // An extended container of 2 units, 1024 bytes, is no volume.
  EXPECT_EQ(byNode.count(sys.Node("sda3")), 0u);
  EXPECT_EQ(byNode.count(sys.Node("vdb")), 0u);
  EXPECT_EQ(byNode.count(sys.Node("sda")), 0u) << "a disk with partitions is not a volume itself";
  EXPECT_EQ(byNode[sys.Node("sda1")].m_nSize, 409600ull * 512);
  EXPECT_EQ(byNode[sys.Node("sda1")].m_facts.m_strLabel, "System");
  // Taken from the parent disk sdb, whose removable file says 1.
  EXPECT_EQ(byNode[sys.Node("sdb1")].m_nType, DriveType::Removable);
  EXPECT_EQ(byNode[sys.Node("sr0")].m_nType, DriveType::Optical);
  EXPECT_EQ(byNode[sys.Node("vda")].m_facts.m_strFileSystem, "ext4");
  EXPECT_EQ(byNode[sys.Node("dm-0")].m_facts.m_strFileSystem, "xfs");
  const VolumeFacts& fromUdev = byNode[sys.Node("sdc1")].m_facts;
  EXPECT_EQ(fromUdev.m_strFileSystem, "FAT32");
  // Comes from the encoded label with \x20 turned back into a space, not from MY_CARD.
  EXPECT_EQ(fromUdev.m_strLabel, "MY CARD");
  EXPECT_EQ(fromUdev.m_nVolumeSerial, 0x6C1D2E3Fu);
  const VolumeFacts& fromMounts = byNode[sys.Node("sdd1")].m_facts;
  EXPECT_EQ(fromMounts.m_strFileSystem, "ext4");
  // A mount table line gives the file system type but no serial.
  EXPECT_FALSE(fromMounts.m_bHasSerial);
  EXPECT_GT(probes->m_nCalls, 0);
}

// Folders that do not exist must lead to empty lists, not to an exception from walking them.
TEST(SysfsDiscovery, MissingTreesGiveEmptyLists) {
  CSysfsDriveDiscovery discovery({"/nonexistent/block", "/nonexistent/udev", "/nonexistent/dev", "/nonexistent/m"},
                                 std::make_unique<ScriptedProber>());
  EXPECT_TRUE(discovery.PhysicalDrives().empty());
  EXPECT_TRUE(discovery.LogicalDrives().empty());
}

}  // namespace
}  // namespace kovra::platform
