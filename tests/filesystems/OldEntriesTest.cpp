// Carved files named from the old folders of a quick-formatted card.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "core/Catalogue.h"
#include "core/NodeDetails.h"
#include "filesystems/OldEntries.h"
#include "recovery/ScanReport.h"
#include "scanners/FormatCatalogue.h"
#include "tests/filesystems/FsTestSupport.h"

namespace kovra {
namespace {

// Keeps the drive, the result tree, the old names and the collector together, since the scan job
// works through plain pointers to the last two. Members are destroyed in reverse order, so the
// tree goes before the drive it was carved from.
struct Carved {
  std::unique_ptr<NIMB_CDiskDrive> m_pDrive;
  std::unique_ptr<ResultNode> m_pRoot;
  OldNamesResult m_names;
  COldEntryCollector m_collector;
};

// Carves `bytes` for every format through the scan worker, with the old entries collected on the way.
std::unique_ptr<Carved> CarveNamed(std::vector<uint8_t> bytes) {
  // Made on the heap so that the addresses of the collector and the names, handed to the job
  // below, stay the same when the result is returned.
  auto c = std::make_unique<Carved>();
  c->m_pDrive = test::MakeMemoryDrive(std::move(bytes));
  CFormatTree tree(kCatalogue);
  // Toggled only when the top is not already in state 1, because a toggle changes whatever state
  // it finds.
  if (tree.Top().State() != 1) tree.ToggleCheck(tree.Top());
  ScanState state;
  state.m_nState = kStateScanning;
  CScannerList scanners;
  tree.CollectSelectedScanners(scanners, c->m_pDrive.get(), &state);
  // Filled by the scan through m_ppRoot. The plain pointer is owned by nobody until m_pRoot takes
  // it over after the scan.
  ResultNode* root = nullptr;
  ScanJob job;
  job.m_pDevice = c->m_pDrive.get();
  job.m_pScanners = &scanners;
  job.m_pState = &state;
  job.m_ppRoot = &root;
  // Must come before ScanThreadProc, as the old entries are gathered while the scan runs.
  AttachOldEntryNaming(job, c->m_collector, &c->m_names);
  // Called directly, so root is read only after the call has returned.
  ScanThreadProc(job);
  c->m_pRoot.reset(root);
  return c;
}

std::string Sha256(const uint8_t* data, size_t size) {
  CWriteHasher hasher;
  hasher.Update(data, size);
  return hasher.Finish().m_strSha256;
}

// Every file of `expected` (path, size, SHA-256 before the format) comes back under its old name and
// path, and no carved file carries a name whose bytes are not that file's; the layout comes from `source`.
void CheckNamesOnce(const std::vector<uint8_t>& image, const std::filesystem::path& expectedTsv, OldEntryKind kind,
                    OldVolumeLayout::Source source) {
  std::map<std::string, std::pair<uint64_t, std::string>> expected;
  {
    std::ifstream in(expectedTsv);
    std::string path, size, sha;
    // One line holds path, tab, size, tab and hash, the last read running to the end of the line.
    // A file that can't be opened leaves the map empty.
    while (std::getline(in, path, '\t') && std::getline(in, size, '\t') && std::getline(in, sha))
      expected[path] = {std::stoull(size), sha};
  }
  // Without this an empty list would match an empty set of names further down.
  ASSERT_GE(expected.size(), 10u);
  // CarveNamed takes its bytes by value, so this copy leaves the image here for the hash
  // comparison.
  auto carved = CarveNamed(image);
  EXPECT_EQ(carved->m_names.m_nKind, kind);
  EXPECT_EQ(carved->m_names.m_layout.m_nSource, source);
  std::set<std::string> named;
  uint64_t unnamed = 0;
  for (const auto& [path, node] : test::NodesByPath(*carved->m_pRoot)) {
    if (node->m_nOrigin != kOriginCarved) continue;
    const NodeDetails* details = FindNodeDetails(*node);
    if (!details || details->m_strOriginalPath.empty()) {
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(Utf16ToUtf8(node->Name()).rfind("file", 0), 0u) << path;
      ++unnamed;
      continue;
    }
    const std::string original = Utf16ToUtf8(details->m_strOriginalPath);
    // Has to stop here on an unknown name: expected[original] would otherwise insert an empty
    // entry and change the size compared at the end.
    ASSERT_TRUE(expected.count(original)) << path << " named " << original;
    // For a file in the root folder rfind finds no slash and returns npos, and npos + 1 wraps to
    // 0, so the whole path is compared.
    EXPECT_EQ(original.substr(original.rfind('/') + 1), Utf16ToUtf8(node->Name()));
    ASSERT_EQ(node->m_nSize, expected[original].first) << original;
    // Starts count 512-byte sectors. The range is checked first so that the hash does not read
    // beyond the image.
    ASSERT_LE(node->m_nStart * 512 + node->m_nSize, image.size());
    EXPECT_EQ(Sha256(image.data() + node->m_nStart * 512, node->m_nSize), expected[original].second) << original;
    EXPECT_NE(details->m_times.m_nModified, 0u) << original;
    EXPECT_TRUE(named.insert(original).second) << original << " given twice";
  }
  // Every name was found in the list and repeats are reported above, so equal counts mean that no
  // expected file is left without its name.
  EXPECT_EQ(named.size(), expected.size());
  EXPECT_EQ(unnamed, 2u) << "the two photos deleted before the format keep their carved names";
}

// The same with the boot sector, and then its backup at `backupSector` too, wiped: the layout then comes
// from the backup, and then from where old first clusters meet carved starts.
void CheckNames(std::vector<uint8_t> image, const std::filesystem::path& expectedTsv, OldEntryKind kind,
                size_t backupSector) {
  using Source = OldVolumeLayout::Source;
  // SIZE_MAX wipes nothing. The wipes add up because all steps share one image: by the third,
  // sector 0 and the backup are both zeroed. With backup sector 6 that is bytes 3072 to 3583.
  const std::pair<size_t, Source> steps[] = {
      {SIZE_MAX, Source::BootSector}, {0, Source::BackupBootSector}, {backupSector, Source::CarvedStarts}};
  for (const auto& [wipe, source] : steps) {
    SCOPED_TRACE(int(source));
    if (wipe != SIZE_MAX) std::memset(image.data() + wipe * 512, 0, 512);
    CheckNamesOnce(image, expectedTsv, kind, source);
  }
}

TEST(OldEntriesTest, QuickFormattedFat32CardGivesCarvedFilesTheirNamesAndFolders) {
  test::TempDir dir;
  const std::string cmd = "bash '" + (test::kFsFixtureDir / "make-quick-formatted-card.sh").string() + "' fat32 '" +
                          dir.m_path.string() + "' 20 2 >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code. A shell that did not exit normally
  // becomes -1 and fails the assertion instead of being skipped.
  const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (rc == 77) GTEST_SKIP() << "dosfstools, mtools, ImageMagick or ffmpeg missing; skipping";
  ASSERT_EQ(rc, 0);
  CheckNames(test::ReadWholeFile(dir.m_path / "card.img"), dir.m_path / "expected.tsv", OldEntryKind::Fat, 6);
}

TEST(OldEntriesTest, QuickFormattedExFatCardGivesCarvedFilesTheirNamesAndFolders) {
  const std::vector<uint8_t> image = test::ReadGzip(test::kFsFixtureDir / "exfat" / "exfat-quick-formatted.img.gz");
  ASSERT_FALSE(image.empty());
  CheckNames(image, test::kFsFixtureDir / "exfat" / "exfat-quick-formatted.tsv", OldEntryKind::ExFat, 12);
}

TEST(OldEntriesTest, QuickFormattedNtfsCardGivesCarvedFilesTheirNamesAndFolders) {
  const std::vector<uint8_t> image = test::ReadGzip(test::kFsFixtureDir / "ntfs" / "ntfs-quick-formatted.img.gz");
  ASSERT_FALSE(image.empty());
  // NTFS keeps its backup boot sector in the last sector of the volume, so the position is worked
  // out from the image size.
  CheckNames(image, test::kFsFixtureDir / "ntfs" / "ntfs-quick-formatted.tsv", OldEntryKind::Ntfs,
             image.size() / 512 - 1);
}

}  // namespace
}  // namespace kovra
