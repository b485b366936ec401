/*
 * Checks how file system facts are spelled and found. The first test feeds type, version and UUID
 * strings straight to FactsFromProbeValues and needs no image; the second runs the prober on byte
 * ranges inside partitioned disk images, where the same rules show up in names, labels and
 * serials.
 */
#include "platform/posix/BlkidVolumeProber.h"

#include <gtest/gtest.h>

#include "tests/support/PartitionedImages.h"

namespace kovra::platform {
namespace {

TEST(ProbeValues, NamesAndSerialsAsTheDriveListSpellsThem) {
  struct Case {
    const char* m_pszType;
    const char* m_pszVersion;
    const char* m_pszUuid;
    const char* m_pszName;
    bool m_bHasSerial;
    uint32_t m_nSerial;
  };
  // The serial is always 32 bits. A FAT or exFAT UUID loses its dash, NTFS keeps the last 8 hex
  // digits, and ext4 takes the first 8. An empty UUID means no serial, not serial 0. FAT12 and
  // FAT16 share the name "FAT".
  const Case cases[] = {
      {"vfat", "FAT32", "6C1D-2E3F", "FAT32", true, 0x6C1D2E3F},
      {"vfat", "FAT16", "5A5A-0005", "FAT", true, 0x5A5A0005},
      {"vfat", "FAT12", "", "FAT", false, 0},
      {"vfat", "", "1234-5678", "FAT", true, 0x12345678},
      {"ntfs", "", "4750649B0BBC793D", "NTFS", true, 0x0BBC793D},  // low half of the 64-bit serial
      {"exfat", "1.0", "ABCD-0123", "exFAT", true, 0xABCD0123},
      {"ext4", "1.0", "0b1c2d3e-aaaa-bbbb-cccc-123456789abc", "ext4", true, 0x0B1C2D3E},
      {"swap", "1", "", "swap", false, 0},
  };
  for (const Case& c : cases) {
    const VolumeFacts f = FactsFromProbeValues(c.m_pszType, c.m_pszVersion, "LBL", c.m_pszUuid);
    EXPECT_TRUE(f.m_bFound);
    EXPECT_EQ(f.m_strFileSystem, c.m_pszName) << c.m_pszType << " " << c.m_pszVersion;
    EXPECT_EQ(f.m_bHasSerial, c.m_bHasSerial) << c.m_pszType;
    EXPECT_EQ(f.m_nVolumeSerial, c.m_nSerial) << c.m_pszType;
    EXPECT_EQ(f.m_strLabel, "LBL");
  }
  // Without a type nothing counts as found, even when a label and a UUID are given.
  EXPECT_FALSE(FactsFromProbeValues("", "", "x", "1234-5678").m_bFound);
}

TEST(BlkidProber, ReadsVolumesInsideADiskImage) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  CBlkidVolumeProber prober;
  const std::string gpt = (dir / "gpt.img").string();
  // Offset and size are in bytes, hence the 512. The NTFS partition below starts at sector 83968,
  // right where this one ends (2048 + 81920).
  const VolumeFacts fat32 = prober.Probe(gpt, 2048ull * 512, 81920ull * 512);
  EXPECT_TRUE(fat32.m_bFound);
  EXPECT_EQ(fat32.m_strFileSystem, "FAT32");
  EXPECT_EQ(fat32.m_strLabel, "GPTFAT32");
  EXPECT_EQ(fat32.m_nVolumeSerial, 0x6C1D2E3Fu);
  const VolumeFacts ntfs = prober.Probe(gpt, 83968ull * 512, 32768ull * 512);
  EXPECT_EQ(ntfs.m_strFileSystem, "NTFS");
  EXPECT_EQ(ntfs.m_strLabel, "GPTNTFS");
  EXPECT_TRUE(ntfs.m_bHasSerial);
  const VolumeFacts fat16 = prober.Probe((dir / "mbr.img").string(), 118784ull * 512, 16384ull * 512);
  EXPECT_EQ(fat16.m_strFileSystem, "FAT");
  EXPECT_EQ(fat16.m_nVolumeSerial, 0x5A5A0005u);
  // The whole image holds a partition table, not a file system; a missing file holds nothing.
  EXPECT_FALSE(prober.Probe(gpt, 0, 0).m_bFound);
  EXPECT_FALSE(prober.Probe((dir / "missing.img").string(), 0, 0).m_bFound);
}

}  // namespace
}  // namespace kovra::platform
