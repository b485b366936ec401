// What a disk image adds to the drive list: its partitions as volumes, a single-volume image as one volume,
// and for Lost Recovery the whole image as a physical drive; an image with nothing to read for Deleted
// Recovery is refused with a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "platform/DriveDiscovery.h"
#include "session/DiskImage.h"
#include "tests/support/PartitionedImages.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// Flattens a listing into text, one line per entry with row name, file system, partition number
// and kind, volumes before physical drives. A single string comparison in the tests below
// therefore checks the content, the order and the number of entries at once; an entry too many or
// too few shows up as a differing line.
std::string Rows(const DiskImageListing& listing) {
  std::string rows;
  for (const auto* list : {&listing.m_volumes, &listing.m_physical})
    for (const DriveListEntry& e : *list)
      rows += Utf16ToUtf8(DriveRowName(e)) + " | " + Utf16ToUtf8(e.m_strFileSystem) + " | " +
              std::to_string(e.m_nPartitionNumber) + " | " + std::to_string(e.m_nKind) + "\n";
  return rows;
}

TEST(DiskImageListing, PartitionsBecomeVolumesAndTheImageAPhysicalDrive) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  auto discovery = platform::CreateSystemDriveDiscovery();
  const std::u16string mbr = Utf8ToUtf16((dir / "mbr.img").string());
  struct Case {
    RecoveryMethod method;
    const char* rows;
  } cases[] = {
      {RecoveryMethod::Lost,
       "MBRNTFS - mbr.img, partition 1 | NTFS | 1 | 0\n"
       "MBRFAT32 - mbr.img, partition 2 | FAT32 | 2 | 0\n"
       "MBRFAT16 - mbr.img, partition 5 | FAT | 5 | 0\n"
       "mbr.img |  | 0 | 1\n"},
      {RecoveryMethod::Deleted,
       "MBRNTFS - mbr.img, partition 1 | NTFS | 1 | 0\n"
       "MBRFAT32 - mbr.img, partition 2 | FAT32 | 2 | 0\n"
       "MBRFAT16 - mbr.img, partition 5 | FAT | 5 | 0\n"},
  };
  for (const Case& c : cases) {
    DiskImageListing listing;
    std::string error;
    ASSERT_TRUE(ListDiskImage(mbr, c.method, platform::DefaultOpener(), &discovery->Prober(), listing, error)) << error;
    // The third volume is expected as partition 5, not 3: the number is the partition's own, not
    // its position in the list.
    EXPECT_EQ(Rows(listing), c.rows);
    // Size and device id are not part of the text from Rows, so they are checked here. If the
    // physical list were empty, at(0) would throw instead of reading past its end.
    if (c.method == RecoveryMethod::Lost) {
      EXPECT_EQ(listing.m_physical.at(0).m_nSize, fs::file_size(dir / "mbr.img"));
      EXPECT_EQ(listing.m_physical.at(0).m_strDeviceId, mbr);
    }
  }
}

TEST(DiskImageListing, ImagesWithoutAPartitionTable) {
  // The process id keeps test runs going on at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("kovra-image-listing-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path blank = dir / "blank.img";
  // The temporary stream is destroyed at the end of this statement, so the 1 MiB of zeros is on
  // file before the image is listed.
  std::ofstream(blank, std::ios::binary) << std::string(1 << 20, '\0');
  const fs::path card = dir / "card.img";
  // With -C the tool creates the file itself, 2048 blocks of 1 KiB. A nonzero status, as when the
  // tool is not installed, only skips the card checks.
  const bool haveMkfs =
      std::system(("mkfs.fat -C -n CARD -i 12345678 '" + card.string() + "' 2048 >/dev/null 2>&1").c_str()) == 0;
  auto discovery = platform::CreateSystemDriveDiscovery();
  auto list = [&](const fs::path& image, RecoveryMethod method, std::string& error, bool probe = true) {
    DiskImageListing listing;
    // Cleared so that a message from an earlier call cannot satisfy a later check.
    error.clear();
    const bool ok = ListDiskImage(Utf8ToUtf16(image.string()), method, platform::DefaultOpener(),
                                  probe ? &discovery->Prober() : nullptr, listing, error);
    return ok ? Rows(listing) : "refused";
  };
  std::string error;
  EXPECT_EQ(list(blank, RecoveryMethod::Lost, error), "blank.img |  | 0 | 1\n");
  EXPECT_EQ(list(blank, RecoveryMethod::Deleted, error), "refused");
  EXPECT_NE(error.find("blank.img holds no volume"), std::string::npos) << error;
  EXPECT_EQ(list(dir / "missing.img", RecoveryMethod::Lost, error), "refused");
  EXPECT_NE(error.find("missing.img"), std::string::npos) << error;
  if (haveMkfs) {
    EXPECT_EQ(list(card, RecoveryMethod::Deleted, error), "CARD - card.img | FAT | 0 | 0\n");
    // Where the system's prober cannot look (an Expert Witness image), the boot sector names the system.
    EXPECT_EQ(list(card, RecoveryMethod::Deleted, error, false), "Local Disk - card.img | FAT | 0 | 0\n");
  }
  // The checks above are all EXPECT, which do not leave the test on failure, so this cleanup still
  // runs.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kovra
