#include "session/DriveList.h"

#include <gtest/gtest.h>

#include "filesystems/FileSystems.h"

#include "tests/session/FakeDiscovery.h"

namespace kovra {
namespace {

using test::Facts;
using test::FakeDiscovery;

TEST(NormalizeSerialNumber, DecodesWordSwappedHexText) {
  struct Case {
    const char16_t* m_pszIn;
    const char16_t* m_pszOut;
  };
  const Case cases[] = {
      {u"42414443", u"ABCD"},                // the documented example
      {u"2020202042414443", u"ABCD"},        // space padding (hex 20) trimmed after the swap
      {u"", u""},
      {u"6162", u""},                        // "ba" in lower case: no digit or capital survives
      {u"3130", u"01"},                      // digits survive; the trailing '1' is not trimmed
      {u"41424", u"BA"},                     // last group incomplete: not swapped; the odd character ignored
      {u"414Z", u"CA"},                      // 'Z' counts 35, added modulo 16: 0x40 + 3 = 'C'
      {u"41z0", u"0A"},                      // 'z' x 16 kept to 8 bits: 0x30 = '0'
      {u"&.__42414443__.&", u"ABCD"},        // the trimmed characters at both ends (after the swap)
  };
  for (const Case& c : cases)
    EXPECT_EQ(NormalizeSerialNumber(c.m_pszIn), std::u16string(c.m_pszOut)) << std::u16string(c.m_pszIn).size();
}

TEST(FileSystemKindFromName, IsExactAndCaseSensitive) {
  const std::pair<const char16_t*, uint8_t> cases[] = {{u"FAT", 1},  {u"FAT32", 2}, {u"NTFS", 3}, {u"exFAT", 4},
                                                       {u"fat32", 0}, {u"EXFAT", 0}, {u"ext4", 0}, {u"", 0}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(FileSystemKindFromName(name), kind);
}

TEST(DriveRowTexts, NameAndSize) {
  DriveListEntry volume;
  volume.m_strCaption = u"/dev/sdb1";
  volume.m_strVolumeName = u"Local Disk";
  EXPECT_EQ(DriveRowName(volume), u"Local Disk - /dev/sdb1");
  DriveListEntry disk;
  disk.m_nKind = 1;
  disk.m_strCaption = u"ATA Samsung SSD 860";
  EXPECT_EQ(DriveRowName(disk), u"ATA Samsung SSD 860");

  EXPECT_EQ(FormatDriveSize(0), "0.00 GB");
  EXPECT_EQ(FormatDriveSize(1073741824ull), "1.00 GB");
  EXPECT_EQ(FormatDriveSize(500107862016ull), "465.76 GB");
  EXPECT_EQ(FormatDriveSize(31914983424ull), "29.72 GB");
}

class DriveListing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_PhysicalDrives.clear();
    m_discovery.m_volumes = {
        {"/dev/sda1", 500ull << 20, DriveType::Fixed, Facts("NTFS", "System", 0x1234ABCD)},
        {"/dev/sda2", 1ull << 30, DriveType::Fixed, Facts("FAT32", "", 0x0BADF00D)},  // no label
        {"/dev/sdb1", 16ull << 30, DriveType::Removable, Facts("exFAT", "CARD", 0x11112222)},
        {"/dev/sr0", 700ull << 20, DriveType::Optical, Facts("iso9660", "CD", 0)},
        {"/dev/sdc1", 0, DriveType::Fixed, {}},  // an empty card reader slot
    };
    m_discovery.m_disks = {
        {"ATA Samsung SSD", "/dev/sda", "S3Z9NB0K", 250ull << 30, 512, DriveType::Fixed},
        {"Kingston DataTraveler", "/dev/sdb", "0019E06B9C85", 16ull << 30, 512, DriveType::Removable},
        {"Generic Card Reader", "/dev/sdc", "", 0, 512, DriveType::Removable},  // no card
        {"Odd", "/dev/sdd", "X", 1ull << 30, 0, DriveType::Fixed},               // no sector size reported
    };
  }
  FakeDiscovery m_discovery;
};

TEST_F(DriveListing, DeletedRecoveryListsFixedVolumesOnly) {
  const auto entries = ListDrives(m_discovery, RecoveryMethod::Deleted);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].m_strDeviceId, u"/dev/sda1");
  EXPECT_EQ(entries[0].m_strVolumeName, u"System");
  EXPECT_EQ(entries[0].m_strFileSystem, u"NTFS");
  EXPECT_EQ(entries[0].m_nVolumeSerial, 0x1234ABCDu);
  EXPECT_EQ(entries[0].m_nKind, 0u);
  EXPECT_TRUE(entries[0].m_strSerialNumber.empty());
  EXPECT_EQ(entries[0].m_nBytesPerSector, 0u);
  EXPECT_EQ(entries[1].m_strVolumeName, u"Local Disk");
  EXPECT_EQ(DriveRowName(entries[1]), u"Local Disk - /dev/sda2");
  EXPECT_TRUE(g_PhysicalDrives.empty());
}

TEST_F(DriveListing, LostRecoveryAddsPhysicalDrivesAfterVolumesIncludingRemovable) {
  const auto entries = ListDrives(m_discovery, RecoveryMethod::Lost);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[2].m_strDeviceId, u"/dev/sda");
  EXPECT_EQ(entries[2].m_nKind, 1u);
  EXPECT_EQ(entries[2].m_strSerialNumber, u"S3Z9NB0K");
  EXPECT_EQ(entries[2].m_nBytesPerSector, 512u);
  EXPECT_TRUE(entries[2].m_strFileSystem.empty());
  EXPECT_TRUE(entries[2].m_strVolumeName.empty());
  EXPECT_EQ(entries[3].m_strCaption, u"Kingston DataTraveler");  // the stick whose volume is not listed
  ASSERT_EQ(g_PhysicalDrives.size(), 2u);
  EXPECT_EQ(g_PhysicalDrives[1].m_strSerialNumber, u"0019E06B9C85");

  // A later physical listing replaces the list; a Deleted Recovery listing leaves it.
  m_discovery.m_disks.resize(1);
  ListDrives(m_discovery, RecoveryMethod::Lost);
  EXPECT_EQ(g_PhysicalDrives.size(), 1u);
  ListDrives(m_discovery, RecoveryMethod::Deleted);
  EXPECT_EQ(g_PhysicalDrives.size(), 1u);
}

}  // namespace
}  // namespace kovra
