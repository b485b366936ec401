// Disk images with MBR and GPT partition tables made by sfdisk and sgdisk, holding FAT32, FAT16 and NTFS
// volumes made by mkfs.fat and mkntfs: partitions are found where the tools put them, each one is read
// for Deleted Recovery through m_nVolumeStartSector, carved alone through a window or with the whole image,
// and a saved scan of a partition reloads only against the same medium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/CarvingEngine.h"
#include "core/Catalogue.h"
#include "core/bytes/Utf16.h"
#include "filesystems/DeletedScan.h"
#include "platform/DeviceAccess.h"
#include "platform/DriveDiscovery.h"
#include "scanners/FormatCatalogue.h"
#include "session/DriveIdentity.h"
#include "session/DriveOpen.h"
#include "session/PartitionTable.h"
#include "tests/session/FakeDiscovery.h"
#include "tests/support/Corpus.h"
#include "tests/support/PartitionedImages.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using test::ManifestFile;

struct FoundFile {
  uint64_t m_nSize = 0;
  bool m_bPresent = false;
};

// Files below "Data" by their path ("DCIM/100KOVRA/IMG_0001.JPG").
void CollectFiles(const ResultNode* node, const std::string& prefix, std::multimap<std::string, FoundFile>& out) {
  for (const ResultNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) {
    const std::string path = prefix + Utf16ToUtf8(c->Name());
    // Folders only lengthen the prefix, so an empty folder leaves no entry.
    if (c->IsFolder()) CollectFiles(c, path + "/", out);
    else out.insert({path, {c->m_nSize, (c->m_nAttributes & kAttrPresent) != 0}});
  }
}

// Opens the whole image, reads its table, keeps the one entry, lists it and opens the listed
// volume with the given method. The method decides the result: for Deleted, m_nVolumeStartSector
// points at the partition; for Lost, the drive is a window with the partition at sector 0. Returns
// null when the number is missing, with the failure already recorded, so callers need to check.
std::unique_ptr<NIMB_CDiskDrive> OpenPartition(const fs::path& image, uint32_t number, RecoveryMethod method) {
  NIMB_CDiskDrive whole(platform::DefaultOpener());
  // The ASSERT_ macros return void and cannot be used in a function with a result, so this notes
  // the failure and goes on.
  EXPECT_TRUE(whole.OpenDevice(Utf8ToUtf16(image.string()))) << whole.m_strLastError;
  PartitionTable table = ReadPartitionTable(whole);
  const PartitionEntry* entry = table.Find(number);
  if (!entry) {
    ADD_FAILURE() << "no partition " << number << " in " << image;
    return nullptr;
  }
  // The braces copy the entry before the vector is replaced; after this line the entry pointer
  // must not be used, as it pointed into the old contents.
  table.m_entries = {*entry};
  // The file-system name comes from the system's prober, as in the listing.
  auto discovery = platform::CreateSystemDriveDiscovery();
  DriveListEntry chosen = ListPartitionVolumes(table, image.string(), &discovery->Prober()).front();
  std::unique_ptr<NIMB_CDiskDrive> drive;
  std::string error;
  EXPECT_EQ(OpenChosenDrive(chosen, method, platform::DefaultOpener(), drive, error), 1) << error;
  return drive;
}

std::vector<ManifestFile> FilesOf(const std::vector<ManifestFile>& all, uint32_t partition) {
  std::vector<ManifestFile> files;
  std::copy_if(all.begin(), all.end(), std::back_inserter(files),
               [partition](const ManifestFile& f) { return f.m_nPartition == partition; });
  return files;
}

// Deleted photos count as well, because carving goes by content and is expected to find them too.
// The extension has to be in upper case to match.
size_t JpegCount(const std::vector<ManifestFile>& files) {
  return size_t(std::count_if(files.begin(), files.end(),
                              [](const ManifestFile& f) { return f.m_strPath.ends_with(".JPG"); }));
}

// Carves the drive for JPEG; returns the start sectors of the finds.
std::vector<uint64_t> CarveJpeg(NIMB_CDiskDrive& drive) {
  CFormatTree tree(kCatalogue);
  tree.ToggleCheck(*tree.FindRow("JPG"));
  ScanState state;
  state.m_nState = kStateScanning;
  CScannerList list;
  tree.CollectSelectedScanners(list, &drive, &state);
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* fileType = InstallFileTypeNode(root.get());
  RunCarvingScan(drive, list, state, fileType, nullptr);
  std::vector<uint64_t> starts;
  // Finds hang two levels down, in groups below the file type node. Their order follows the
  // groups, so a caller that compares positions has to sort them. The numbers are copied out
  // before root frees the tree.
  for (ResultNode* g = fileType->m_pFirstChild; g; g = g->m_pNextSibling)
    for (ResultNode* f = g->m_pFirstChild; f; f = f->m_pNextSibling) starts.push_back(f->m_nStart);
  return starts;
}

TEST(PartitionedImages, TablesMatchWhatTheToolsWrote) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  NIMB_CDiskDrive mbr(platform::DefaultOpener());
  ASSERT_TRUE(mbr.OpenDevice(Utf8ToUtf16((dir / "mbr.img").string())));
  const PartitionTable m = ReadPartitionTable(mbr);
  EXPECT_EQ(m.m_nScheme, PartitionScheme::Mbr);
  EXPECT_TRUE(m.m_problems.empty());
  ASSERT_EQ(m.m_entries.size(), 3u);
  // Each row is number, first sector, sector count. Partition 2 starts right where 1 ends, 2048 +
  // 32768 = 34816. The logical one is number 5 and starts 2048 sectors after the end of 2, at
  // 116736 + 2048 = 118784; its container does not show up in the list.
  const std::array<std::array<uint64_t, 3>, 3> mbrExpected = {{{1, 2048, 32768}, {2, 34816, 81920}, {5, 118784, 16384}}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m.m_entries[i].m_nNumber, mbrExpected[i][0]);
    EXPECT_EQ(m.m_entries[i].m_nFirstSector, mbrExpected[i][1]);
    EXPECT_EQ(m.m_entries[i].m_nSectorCount, mbrExpected[i][2]);
  }
  EXPECT_EQ(m.m_entries[0].m_nMbrType, 0x07);
  EXPECT_EQ(m.m_entries[1].m_nMbrType, 0x0C);

  NIMB_CDiskDrive gpt(platform::DefaultOpener());
  ASSERT_TRUE(gpt.OpenDevice(Utf8ToUtf16((dir / "gpt.img").string())));
  const PartitionTable g = ReadPartitionTable(gpt);
  EXPECT_EQ(g.m_nScheme, PartitionScheme::Gpt);
  EXPECT_TRUE(g.m_problems.empty());
  ASSERT_EQ(g.m_entries.size(), 3u);
  EXPECT_EQ(g.m_entries[0].m_nFirstSector, 2048u);
  EXPECT_EQ(g.m_entries[0].m_nSectorCount, 81920u);
  EXPECT_EQ(g.m_entries[0].m_strName, u"Card data");
  EXPECT_EQ(g.m_entries[1].m_nNumber, 2u);
  EXPECT_EQ(g.m_entries[1].m_nFirstSector, 83968u);
  EXPECT_EQ(g.m_entries[1].m_strName, u"Archive");
  EXPECT_EQ(g.m_entries[2].m_nFirstSector, 116736u);
  EXPECT_EQ(g.m_entries[2].m_nSectorCount, 16384u);
}

TEST(PartitionedImages, EveryPartitionIsReadForDeletedRecovery) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  for (const char* name : {"mbr.img", "gpt.img"}) {
    const auto manifest = test::ReadManifest(dir / (std::string(name) + ".manifest"));
    // Partition numbers come from the manifest, so a partition without files in it is not tried
    // here.
    std::set<uint32_t> partitions;
    for (const auto& f : manifest) partitions.insert(f.m_nPartition);
    for (uint32_t number : partitions) {
      SCOPED_TRACE(std::string(name) + " partition " + std::to_string(number));
      auto drive = OpenPartition(dir / name, number, RecoveryMethod::Deleted);
      ASSERT_TRUE(drive);
      ASSERT_NE(drive->m_nDetectedKind, 0) << "no file system recognised at the partition's start";
      drive->m_nFileSystem = drive->m_nDetectedKind;
      ScanState state;
      state.m_nState = kStateScanning;
      ResultNode* rootPtr = nullptr;
      const DeletedScanResult result = ScanDeletedFiles(*drive, state, nullptr, &rootPtr);
      // ScanDeletedFiles hands back the tree as a raw pointer. Taking ownership before the next
      // ASSERT means that an early return still frees it.
      std::unique_ptr<ResultNode> root(rootPtr);
      ASSERT_EQ(result.m_nOutcome, DeletedScanOutcome::kCompleted);
      ASSERT_TRUE(root && root->m_pFirstChild);
      std::multimap<std::string, FoundFile> found;
      // Starting at the first child keeps that node's own name out of the paths, which then match
      // the manifest.
      CollectFiles(root->m_pFirstChild, "", found);
      for (const ManifestFile& f : FilesOf(manifest, number)) {
        if (!f.m_bDeleted) {
          const auto it = found.find(f.m_strPath);
          ASSERT_NE(it, found.end()) << f.m_strPath;
          EXPECT_EQ(it->second.m_nSize, f.m_nSize) << f.m_strPath;
          EXPECT_TRUE(it->second.m_bPresent) << f.m_strPath;
          continue;
        }
        // A deleted FAT entry loses the first character of its short name.
        const std::string tail = f.m_strPath.substr(f.m_strPath.find_last_of('/') + 2);
        const bool seen = std::any_of(found.begin(), found.end(), [&](const auto& kv) {
          return kv.first.ends_with(tail) && !kv.second.m_bPresent && kv.second.m_nSize == f.m_nSize;
        });
        EXPECT_TRUE(seen) << "deleted " << f.m_strPath;
      }
    }
  }
}

TEST(PartitionedImages, WholeImageIsCarvedAcrossPartitionsAndAPartitionAlone) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  const auto manifest = test::ReadManifest(dir / "mbr.img.manifest");
  NIMB_CDiskDrive whole(platform::DefaultOpener());
  ASSERT_TRUE(whole.OpenDevice(Utf8ToUtf16((dir / "mbr.img").string())));
  const std::vector<uint64_t> all = CarveJpeg(whole);
  // The count is exact, so a false find in the gaps between the partitions would fail as well as a
  // missed photo.
  EXPECT_EQ(all.size(), JpegCount(manifest));
  // The range is half-open, so a photo at 34816 counts for partition 2 and not also for 1, which
  // ends there.
  const auto inside = [&all](uint64_t first, uint64_t count) {
    return size_t(std::count_if(all.begin(), all.end(), [&](uint64_t s) { return s >= first && s < first + count; }));
  };
  EXPECT_EQ(inside(2048, 32768), JpegCount(FilesOf(manifest, 1)));
  EXPECT_EQ(inside(34816, 81920), JpegCount(FilesOf(manifest, 2)));
  EXPECT_EQ(inside(118784, 16384), JpegCount(FilesOf(manifest, 5)));

  // Partition 2 alone: the same photos, at sectors counted from the partition's start.
  auto drive = OpenPartition(dir / "mbr.img", 2, RecoveryMethod::Lost);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->SizeInBytes(), 81920u * 512);
  std::vector<uint64_t> alone = CarveJpeg(*drive);
  std::vector<uint64_t> expected;
  // The window renumbers sectors from 0: a photo at 34900 in the image is expected at 84.
  for (uint64_t s : all)
    if (s >= 34816 && s < 34816 + 81920) expected.push_back(s - 34816);
  std::sort(alone.begin(), alone.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(alone, expected);
}

// Saves a scan of `drive` and loads it again against `source` (empty: the recorded medium).
ScanInfoOutcome SaveAndLoad(NIMB_CDiskDrive& drive, IMediumIdentity& identity, const fs::path& kvi,
                            const std::u16string& source, std::unique_ptr<NIMB_CDiskDrive>* reloaded = nullptr) {
  // The tree holds no finds, since these checks are about which medium a saved scan belongs to.
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  InstallFileTypeNode(root.get());
  const auto range = VolumeRangeOf(drive);
  const ScanInfoOutcome saved = SaveScanInfo(kvi, drive, *root, identity, range ? &*range : nullptr);
  EXPECT_TRUE(saved.Ok()) << saved.m_strMessage;
  ScanInfoLoadOptions load;
  load.m_pIdentity = &identity;
  load.m_fnOpener = platform::DefaultOpener();
  load.m_strSource = source;
  // Puts the recorded range back on a reopened drive. The method is derived from
  // m_nRecoveryMethod: 0 means Deleted and restores a volume start, any other value means Lost and
  // restores a window.
  load.m_fnApplyVolumeRange = [](NIMB_CDiskDrive& d, const ScanInfoVolumeRange& r, std::string& why) {
    return ApplyVolumeRange(d, r, d.m_nRecoveryMethod ? RecoveryMethod::Lost : RecoveryMethod::Deleted, why);
  };
  LoadedScan scan;
  const ScanInfoOutcome loaded = LoadScanInfo(kvi, load, scan);
  if (reloaded) *reloaded = std::move(scan.m_pDrive);
  return loaded;
}

TEST(PartitionedImages, SavedScanOfAPartitionReloadsOnlyAgainstTheSameMedium) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  const fs::path work = fs::path(KOVRA_BINARY_DIR) / ("kvi-identity-" + std::to_string(::getpid()));
  fs::create_directories(work);
  test::FakeDiscovery nothingListed;  // images are not system drives: their own identity is used
  CSystemMediumIdentity identity(nothingListed);
  const fs::path kvi = work / "p2.kvi";

  auto drive = OpenPartition(dir / "mbr.img", 2, RecoveryMethod::Deleted);
  ASSERT_TRUE(drive);
  drive->m_nFileSystem = drive->m_nDetectedKind;
  std::unique_ptr<NIMB_CDiskDrive> reloaded;
  ASSERT_TRUE(SaveAndLoad(*drive, identity, kvi, u"", &reloaded).Ok());
  ASSERT_TRUE(reloaded);
  // For Deleted Recovery the partition is kept as a start sector and a length in sectors.
  EXPECT_EQ(reloaded->m_nVolumeStartSector, 34816u);
  EXPECT_EQ(reloaded->m_nTotalSectors, 81920u);
  EXPECT_EQ(reloaded->m_nVolumeSerial, 0x2B1F0C11u);

  // Another image holds no such volume there.
  EXPECT_EQ(SaveAndLoad(*drive, identity, kvi, Utf8ToUtf16((dir / "gpt.img").string())).m_nStatus,
            ScanInfoStatus::WrongDrive);

  // The same image whose partition got another volume serial (reformatted) is another medium.
  const fs::path copy = work / "mbr-copy.img";
  fs::copy_file(dir / "mbr.img", copy, fs::copy_options::overwrite_existing);
  {
    // Opening with both in and out keeps the copied content, where out alone would empty the file.
    // The block ends before the load so that the stream is flushed and closed by then.
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    // 0x43 is where a FAT32 boot sector holds its volume serial; in the copy that is byte 17825792
    // + 67 = 17825859. The rest of the copy stays the same, so the refusal has to come from the
    // serial.
    f.seekp(34816ll * 512 + 0x43);
    const char other[4] = {1, 2, 3, 4};
    f.write(other, 4);
  }
  EXPECT_EQ(SaveAndLoad(*drive, identity, kvi, Utf8ToUtf16(copy.string())).m_nStatus, ScanInfoStatus::WrongDrive);

  // A partition carved for Lost Recovery reloads with its window.
  auto lost = OpenPartition(dir / "mbr.img", 2, RecoveryMethod::Lost);
  ASSERT_TRUE(lost);
  ASSERT_TRUE(SaveAndLoad(*lost, identity, kvi, u"", &reloaded).Ok());
  const auto range = VolumeRangeOf(*reloaded);
  ASSERT_TRUE(range);
  // Here the partition's place shows up as the window's start byte, 17825792, while
  // m_nVolumeStartSector is 0 because sectors inside the window already count from the partition.
  EXPECT_EQ(range->m_nStartByte, 34816u * 512);
  EXPECT_EQ(reloaded->SizeInBytes(), 81920u * 512);
  EXPECT_EQ(reloaded->m_nVolumeStartSector, 0u);
  fs::remove_all(work);
}

TEST(SystemIdentity, PhysicalDrivesAreKnownByTheListedSerial) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  const fs::path work = fs::path(KOVRA_BINARY_DIR) / ("kvi-serial-" + std::to_string(::getpid()));
  fs::create_directories(work);
  // The discovery lists the image's path as a disk, as it would list /dev/sdb.
  const std::string node = (dir / "gpt.img").string();
  test::FakeDiscovery discovery;
  // The drive below is opened by the same path, which is what links it to this entry.
  discovery.m_disks = {{"Card Reader", node, "SERIAL-A", 60ull << 20, 512, DriveType::Removable}};
  CSystemMediumIdentity identity(discovery);

  NIMB_CDiskDrive drive(platform::DefaultOpener());
  ASSERT_TRUE(drive.OpenDevice(Utf8ToUtf16(node)));
  // Kind 1 goes with the serial of a whole drive; the volume test below uses kind 0 and the volume
  // serial.
  drive.m_nDriveKind = 1;
  drive.m_nRecoveryMethod = 1;
  EXPECT_EQ(identity.DriveSerial(drive), u"SERIAL-A");
  EXPECT_TRUE(SaveAndLoad(drive, identity, work / "d.kvi", u"").Ok());

  // The same path now names another card.
  test::FakeDiscovery swapped = discovery;
  swapped.m_disks[0].m_strSerial = "SERIAL-B";
  CSystemMediumIdentity other(swapped);
  // m_strSource stays unset, so the load goes back to the recorded path. That path still opens and
  // its bytes are the same; only the listed serial differs.
  ScanInfoLoadOptions load;
  load.m_pIdentity = &other;
  load.m_fnOpener = platform::DefaultOpener();
  LoadedScan scan;
  EXPECT_EQ(LoadScanInfo(work / "d.kvi", load, scan).m_nStatus, ScanInfoStatus::WrongDrive);

  // A listed drive without a serial number cannot be saved.
  discovery.m_disks[0].m_strSerial.clear();
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  // identity was built on discovery and has to see the cleared serial. An empty serial must refuse
  // the save, since a later load would have nothing to compare.
  EXPECT_EQ(SaveScanInfo(work / "e.kvi", drive, *root, identity).m_nStatus, ScanInfoStatus::NoSerialNumber);
  fs::remove_all(work);
}

TEST(SystemIdentity, VolumesAreKnownByTheListedVolumeSerial) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  const fs::path work = fs::path(KOVRA_BINARY_DIR) / ("kvi-volume-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string node = (dir / "mbr.img").string();  // stands for /dev/sdb1
  test::FakeDiscovery discovery;
  // The listed facts differ on purpose from the image, which starts with an MBR: the serial must
  // come from the list and not from the bytes.
  discovery.m_volumes = {{node, 67ull << 20, DriveType::Fixed, test::Facts("ext4", "", 0x0B1C2D3E)}};
  CSystemMediumIdentity identity(discovery);
  NIMB_CDiskDrive drive(platform::DefaultOpener());
  ASSERT_TRUE(drive.OpenDevice(Utf8ToUtf16(node)));
  drive.m_nDriveKind = 0;
  drive.m_nRecoveryMethod = 1;
  EXPECT_EQ(identity.VolumeSerial(drive), 0x0B1C2D3Eu);
  EXPECT_TRUE(SaveAndLoad(drive, identity, work / "v.kvi", u"").Ok());

  // This works only if identity asks discovery again during the load; a list copied at
  // construction would still give 0x0B1C2D3E.
  discovery.m_volumes[0].m_facts.m_nVolumeSerial = 0x12345678;  // reformatted since
  ScanInfoLoadOptions load;
  load.m_pIdentity = &identity;
  load.m_fnOpener = platform::DefaultOpener();
  LoadedScan scan;
  EXPECT_EQ(LoadScanInfo(work / "v.kvi", load, scan).m_nStatus, ScanInfoStatus::WrongDrive);
  fs::remove_all(work);
}

// A Windows-made disk image of the corpus: MBR with Windows 7 boot code, one NTFS partition at sector 128.
TEST(PartitionedImages, WindowsMbrImageFromTheCorpus) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const fs::path packed = corpus / "fs/ntfs-win10-lastaccess-mbr.raw.gz";
  if (!fs::exists(packed)) GTEST_SKIP() << packed << " is not in the corpus";
  const fs::path image = fs::path(KOVRA_BINARY_DIR) / "fixtures" / "ntfs-win10-lastaccess-mbr.raw";
  if (!fs::exists(image)) {
    fs::create_directories(image.parent_path());
    // Unpacks to a name of its own and renames once gzip has succeeded, so another test process
    // does not find a half-written image. Later runs reuse the finished file.
    const fs::path part = image.string() + "." + std::to_string(::getpid());
    ASSERT_EQ(std::system(("gzip -dc '" + packed.string() + "' > '" + part.string() + "'").c_str()), 0);
    fs::rename(part, image);
  }
  NIMB_CDiskDrive whole(platform::DefaultOpener());
  ASSERT_TRUE(whole.OpenDevice(Utf8ToUtf16(image.string())));
  const PartitionTable table = ReadPartitionTable(whole);
  // Boot code fills the start of this sector, and it must not be taken for a volume boot sector,
  // which would give None.
  ASSERT_EQ(table.m_nScheme, PartitionScheme::Mbr);
  ASSERT_EQ(table.m_entries.size(), 1u);
  EXPECT_EQ(table.m_entries[0].m_nNumber, 1u);
  EXPECT_EQ(table.m_entries[0].m_nFirstSector, 128u);
  EXPECT_EQ(table.m_entries[0].m_nMbrType, 0x07);

  auto drive = OpenPartition(image, 1, RecoveryMethod::Deleted);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->m_nDetectedKind, 3);
  drive->m_nFileSystem = drive->m_nDetectedKind;
  ASSERT_FALSE(drive->m_MftRuns.empty()) << "the $MFT runs are loaded when the NTFS volume is opened";
  ScanState state;
  state.m_nState = kStateScanning;
  ResultNode* rootPtr = nullptr;
  ScanDeletedFiles(*drive, state, nullptr, &rootPtr);
  std::unique_ptr<ResultNode> root(rootPtr);
  std::multimap<std::string, FoundFile> found;
  CollectFiles(root->m_pFirstChild, "", found);
  const auto it = found.find("test/1.txt");
  ASSERT_NE(it, found.end());
  EXPECT_EQ(it->second.m_nSize, 143u);
}

}  // namespace
}  // namespace kovra
