#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "core/NodeDetails.h"
#include "recovery/RecoverTree.h"
#include "recovery/ResultWriter.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempFiles.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

using test::RandomBytes;

std::vector<uint8_t> ReadFile(const fs::path& p) { return test::ReadWholeFile(p); }

// A fresh, empty folder per test.
fs::path FreshFolder(const std::string& name) { return test::FreshFolder("kovra-recovery", name); }

std::unique_ptr<ResultNode> Carved(std::u16string name, uint64_t size, uint64_t start, uint32_t dataOffset = 0) {
  auto node = std::make_unique<ResultNode>();
  node->m_nOrigin = kOriginCarved;
  node->m_nSize = size;
  node->m_nStart = start;
  node->m_nDataOffset = dataOffset;
  SetBuiltName(*node, name);
  return node;
}

std::unique_ptr<ResultNode> Folder(std::u16string name) {
  auto node = std::make_unique<ResultNode>();
  node->m_nAttributes = kAttrPresent | kAttrFolder;
  SetBuiltName(*node, name);
  return node;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, uint64_t from, uint64_t n) {
  return std::vector<uint8_t>(b.begin() + std::ptrdiff_t(from), b.begin() + std::ptrdiff_t(from + n));
}

TEST(CarvedCopy, WritesExactlyTheItemsBytes) {
  const std::vector<uint8_t> medium = RandomBytes(8 << 20, 1);
  struct Case {
    uint64_t m_nSize;
    uint64_t m_nStart;      // 512-byte sectors
    uint32_t m_nDataOffset;
    uint32_t m_nSectorSize;  // the device's own, with reads refused unless whole sectors
  } cases[] = {
      {1000, 10, 0, 512},             // not padded to whole sectors
      {1024, 10, 0, 512},             // no extra sector for an exact multiple
      {5 * 1024 * 1024 + 1000, 3, 0, 512},  // several 2 MiB pieces
      {1, 0, 0, 512},
      {0, 5, 0, 512},
      {3000, 3, 0, 4096},             // 512-byte position inside a 4096-byte device sector
      {2 * 1024 * 1024 + 7, 9, 0, 4096},
      {700, 10, 100, 512},            // starts 100 bytes into its first sector
  };
  const fs::path dir = FreshFolder("exact");
  for (const Case& c : cases) {
    NIMB_CDiskDrive drive;
    ASSERT_TRUE(drive.AttachDevice(std::make_unique<test::MemoryDevice>(medium, c.m_nSectorSize, c.m_nSectorSize)));
    auto node = Carved(u"item.bin", c.m_nSize, c.m_nStart, c.m_nDataOffset);
    ScanState state;
    const WriteOutcome out = WriteResultItem(*node, dir, drive, {&state, nullptr});
    ASSERT_EQ(out.m_nStatus, WriteStatus::Written) << c.m_nSize;
    EXPECT_EQ(ReadFile(out.m_path), Slice(medium, c.m_nStart * 512 + c.m_nDataOffset, c.m_nSize)) << c.m_nSize;
    EXPECT_EQ(state.m_nProgressDone.load(), c.m_nSize);
  }
}

TEST(CarvedCopy, ShortOrFailingSourceIsReportedNotHidden) {
  const fs::path dir = FreshFolder("short");
  const std::vector<uint8_t> medium = RandomBytes(64 * 1024, 2);
  // The item runs past the end of the medium: what the medium holds is written, and the item is
  // reported as cut off by the medium's end, not as a read failure.
  auto drive = test::MakeMemoryDrive(medium);
  auto beyond = Carved(u"beyond.jpg", 4096, 125);
  WriteOutcome out = WriteResultItem(*beyond, dir, *drive);
  EXPECT_EQ(out.m_nStatus, WriteStatus::Written);
  EXPECT_TRUE(out.m_bCutOff);
  EXPECT_EQ(ReadFile(out.m_path), Slice(medium, 125 * 512, 3 * 512));
  // A sector number from a damaged scan-info file that overflows a byte position.
  auto absurd = Carved(u"absurd.jpg", 100, UINT64_MAX / 2);
  EXPECT_EQ(WriteResultItem(*absurd, dir, *drive).m_nStatus, WriteStatus::Incomplete);
  // The device fails partway.
  NIMB_CDiskDrive failing;
  ASSERT_TRUE(failing.AttachDevice(std::make_unique<test::FailingDevice>(medium, 32 * 1024)));
  auto item = Carved(u"fails.jpg", 40 * 1024, 0);
  EXPECT_EQ(WriteResultItem(*item, dir, failing).m_nStatus, WriteStatus::Incomplete);
  // A full output disk is an error for the caller, not a quiet short file.
  if (std::FILE* full = std::fopen("/dev/full", "wb")) {
    std::setvbuf(full, nullptr, _IONBF, 0);
    auto big = Carved(u"x", 8192, 0);
    EXPECT_EQ(CopyCarvedItem(*big, *drive, full, {}), CopyResult::WriteFailed);
    std::fclose(full);
  }
}

TEST(OutputNames, NeverLeaveTheDestinationFolder) {
  struct Case {
    std::u16string m_strName;
    std::string m_strExpected;
  } cases[] = {
      {u"", "_"},
      {u".", "_"},
      {u"..", "__"},
      {u"../../etc/passwd", ".._.._etc_passwd"},
      {u"/abs", "_abs"},
      {std::u16string(u"a\0b", 3), "a_b"},
      {u"...", "..."},
      {u"Caf\u00e9.jpg", "Caf\xC3\xA9.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeOutputName(c.m_strName), c.m_strExpected);

  // Too long for a file name: shortened on a character boundary, the extension kept.
  const std::string longName = SafeOutputName(std::u16string(300, u'\u00e9') + u".jpeg");
  EXPECT_LE(longName.size(), kMaxOutputNameBytes);
  EXPECT_EQ(longName.substr(longName.size() - 5), ".jpeg");
  EXPECT_EQ(longName.size() % 2, 1u);  // whole two-byte characters before ".jpeg"

  // Written for real: everything lands inside the destination.
  const fs::path root = FreshFolder("escape");
  const fs::path dest = root / "dest";
  fs::create_directories(dest);
  auto drive = test::MakeMemoryDrive(RandomBytes(4096, 3));
  for (const char16_t* name : {u"..", u"../escaped", u"/tmp/escaped", u"."}) {
    auto node = Carved(name, 10, 0);
    const WriteOutcome out = WriteResultItem(*node, dest, *drive);
    ASSERT_EQ(out.m_nStatus, WriteStatus::Written);
    EXPECT_EQ(out.m_path.parent_path(), dest);
  }
  auto folder = Folder(u"..");
  EXPECT_EQ(WriteResultItem(*folder, dest, *drive).m_path, dest / "183__");  // the file ".." took "__"
  std::vector<fs::path> outside;
  for (const auto& e : fs::directory_iterator(root)) outside.push_back(e.path());
  EXPECT_EQ(outside, std::vector<fs::path>{dest});
}

TEST(OutputNames, ExistingItemsArePrefixedOrReplaced) {
  const fs::path dir = FreshFolder("prefix");
  auto drive = test::MakeMemoryDrive(RandomBytes(4096, 4));
  // An existing folder: "183Photos", then "183183Photos".
  fs::create_directory(dir / "Photos");
  auto photos = Folder(u"Photos");
  EXPECT_EQ(WriteResultItem(*photos, dir, *drive).m_path, dir / "183Photos");
  EXPECT_EQ(WriteResultItem(*photos, dir, *drive).m_path, dir / "183183Photos");
  // An existing file is replaced.
  { std::ofstream(dir / "a.jpg") << std::string(5000, 'x'); }
  auto a = Carved(u"a.jpg", 100, 0);
  EXPECT_EQ(WriteResultItem(*a, dir, *drive).m_path, dir / "a.jpg");
  EXPECT_EQ(fs::file_size(dir / "a.jpg"), 100u);
  // A folder or a link holding a file's name is left alone; the link is never followed.
  fs::create_directory(dir / "b.jpg");
  auto b = Carved(u"b.jpg", 100, 0);
  EXPECT_EQ(WriteResultItem(*b, dir, *drive).m_path, dir / "183b.jpg");
  { std::ofstream(dir / "target") << "keep"; }
  fs::create_symlink(dir / "target", dir / "c.jpg");
  auto c = Carved(u"c.jpg", 100, 0);
  EXPECT_EQ(WriteResultItem(*c, dir, *drive).m_path, dir / "183c.jpg");
  EXPECT_EQ(fs::file_size(dir / "target"), 4u);
  // The prefix stops before the name gets too long: the item is skipped with a reason.
  const std::u16string longest(kMaxOutputNameBytes - 2, u'n');
  fs::create_directory(dir / std::string(longest.begin(), longest.end()));
  auto tooLong = Folder(longest);
  const WriteOutcome skipped = WriteResultItem(*tooLong, dir, *drive);
  EXPECT_EQ(skipped.m_nStatus, WriteStatus::Skipped);
  EXPECT_FALSE(skipped.m_strMessage.empty());
  // A missing destination skips; a refused creation is an error for the caller.
  EXPECT_EQ(WriteResultItem(*a, dir / "missing", *drive).m_nStatus, WriteStatus::Skipped);
  if (fs::is_directory("/sys/kernel")) {
    EXPECT_THROW(WriteResultItem(*a, "/sys/kernel", *drive), CRecoveryAbort);
    EXPECT_THROW(WriteResultItem(*photos, "/sys/kernel", *drive), CRecoveryAbort);
  }
}

TEST(TreeRecovery, GlobsSelectPathsAndFoldersComeFirst) {
  struct Case {
    const char16_t* m_pszPattern;
    const char16_t* m_pszText;
    bool m_bMatch;
  } globs[] = {
      {u"*.jpeg", u"file0.jpeg", true},      {u"*", u"a/b", false},
      {u"FileType/*/file?.jpeg", u"FileType/jpeg/file1.jpeg", true},
      {u"FileType/**", u"FileType/jpeg/file1.jpeg", true},
      {u"**/file1.jpeg", u"file1.jpeg", true}, {u"Data/**/x.jpg", u"Data/x.jpg", true},
      {u"Data/**/x.jpg", u"Data/a/b/x.jpg", true}, {u"file[0-2].*", u"file2.png", true},
      {u"file[!0-2].*", u"file2.png", false}, {u"\\*", u"*", true}, {u"\\*", u"a", false},
      {u"[", u"[", true},                     {u"JPG", u"jpg", false},
      {u"*a*a*a*a*a*a*a*a*b", u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (size_t k = 0; k < std::size(globs); ++k)
    EXPECT_EQ(GlobMatch(globs[k].m_pszPattern, globs[k].m_pszText), globs[k].m_bMatch) << "glob case " << k;
  // Patterns as people type them: any case, without the top folder.
  struct Select {
    const char16_t* m_pszPattern;
    const char16_t* m_pszPath;
    bool m_bSelects;
  } selects[] = {
      {u"*.jpg", u"Data/DCIM/IMG_0001.JPG", true},     {u"DCIM/**", u"Data/DCIM/100CANON/IMG_0001.JPG", true},
      {u"Root/Data/dcim/*", u"Data/DCIM/a.jpg", true}, {u"jpeg/*", u"FileType/jpeg/file0.jpeg", true},
      {u"img_[0-9]*.jpg", u"Data/IMG_0001.JPG", true}, {u"DCIM/**", u"Data/Other/DCIM.txt", false},
      {u"Data/*.jpg", u"Data/DCIM/a.jpg", false},      {u"é*", u"Data/Été.jpg", true},
  };
  for (const Select& c : selects) {
    const std::u16string_view path(c.m_pszPath);
    EXPECT_EQ(PatternSelects(c.m_pszPattern, path, path.substr(path.rfind(u'/') + 1)), c.m_bSelects)
        << std::string(path.begin(), path.end());
  }

  const std::vector<uint8_t> medium = RandomBytes(64 * 1024, 5);
  auto drive = test::MakeMemoryDrive(medium);
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* fileType = InstallFileTypeNode(root.get());
  for (const char16_t* ext : {u"jpeg", u"png"}) AddFolderChild(fileType, ext);
  AppendChild(FindChildByName(fileType, u"jpeg"), Carved(u"file0.jpeg", 1000, 1).release());
  AppendChild(FindChildByName(fileType, u"jpeg"), Carved(u"file2.jpeg", 3000, 20).release());
  AppendChild(FindChildByName(fileType, u"png"), Carved(u"file1.png", 600, 10).release());

  struct Run {
    std::vector<std::u16string> m_patterns;
    std::vector<std::string> m_written;  // tree paths, in the order written
  } runs[] = {
      {{}, {"FileType", "FileType/jpeg", "FileType/jpeg/file0.jpeg", "FileType/jpeg/file2.jpeg", "FileType/png",
            "FileType/png/file1.png"}},
      {{u"*.png"}, {"FileType", "FileType/png", "FileType/png/file1.png"}},
      {{u"FileType/jpeg"}, {"FileType", "FileType/jpeg", "FileType/jpeg/file0.jpeg", "FileType/jpeg/file2.jpeg"}},
      {{u"**/file2.jpeg", u"file1.*"},
       {"FileType", "FileType/jpeg", "FileType/jpeg/file2.jpeg", "FileType/png", "FileType/png/file1.png"}},
      {{u"nothing"}, {}},
  };
  int i = 0;
  for (const Run& run : runs) {
    const fs::path dir = FreshFolder("walk" + std::to_string(i++));
    RecoverRequest request;
    request.m_patterns = run.m_patterns;
    std::vector<std::string> written;
    request.m_fnOnItem = [&](const RecoverItemReport& r) {
      written.emplace_back(r.m_strTreePath.begin(), r.m_strTreePath.end());
      EXPECT_EQ(r.m_outcome.m_path, dir / r.m_strTreePath);
    };
    const RecoverSummary summary = RecoverResultTree(*root, dir, *drive, request);
    EXPECT_EQ(written, run.m_written);
    if (run.m_patterns.empty()) {
      EXPECT_EQ(summary.m_nFiles, 3u);
      EXPECT_EQ(summary.m_nBytes, 4600u);
      EXPECT_EQ(ReadFile(dir / "FileType/jpeg/file2.jpeg"), Slice(medium, 20 * 512, 3000));
    }
  }

  // A cancel request stops the walk before the next item.
  ScanState state;
  state.m_nState = kStateCancelRequested;
  RecoverRequest cancelled;
  cancelled.m_progress.m_pState = &state;
  EXPECT_TRUE(RecoverResultTree(*root, FreshFolder("cancel"), *drive, cancelled).m_bInterrupted);
}

// Two files of one name in one folder (deleted FAT entries whose first character was overwritten): within
// one run both survive, the second under a prefixed name, also when the output ignores case. A file left
// by an earlier run is still replaced.
TEST(TreeRecovery, FilesOfOneNameInOneRunBothSurvive) {
  const std::vector<uint8_t> medium = RandomBytes(16 * 1024, 6);
  auto drive = test::MakeMemoryDrive(medium);
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* fileType = InstallFileTypeNode(root.get());
  ResultNode* group = FindChildByName(AddFolderChild(fileType, u"Data"), u"Data");
  ASSERT_NE(group, nullptr);
  AppendChild(group, Carved(u"XHOTO.TXT", 700, 1).release());
  AppendChild(group, Carved(u"XHOTO.TXT", 900, 10).release());
  AppendChild(group, Carved(u"xhoto.txt", 300, 20).release());

  const fs::path dir = FreshFolder("same-name");
  std::vector<fs::path> paths;
  RecoverRequest request;
  request.m_fnOnItem = [&paths](const RecoverItemReport& r) { paths.push_back(r.m_outcome.m_path); };
  const RecoverSummary summary = RecoverResultTree(*root, dir, *drive, request);
  EXPECT_EQ(summary.m_nFiles, 3u);
  const fs::path data = dir / "FileType" / "Data";
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths[2], data / "XHOTO.TXT");
  EXPECT_EQ(paths[3], data / "183XHOTO.TXT");
  EXPECT_EQ(ReadFile(data / "XHOTO.TXT"), Slice(medium, 512, 700));
  EXPECT_EQ(ReadFile(data / "183XHOTO.TXT"), Slice(medium, 10 * 512, 900));
  EXPECT_EQ(ReadFile(paths[4]), Slice(medium, 20 * 512, 300));
  size_t onDisk = 0;
  for (const auto& e : fs::directory_iterator(data)) onDisk += e.is_regular_file();
  EXPECT_EQ(onDisk, 3u);

  // A run's record ignores the case of letters, as some output file systems do.
  CRecoveryRunFiles run;
  run.Add(data / "XHOTO.TXT");
  EXPECT_TRUE(run.Contains(data / "xhoto.txt"));
  EXPECT_FALSE(run.Contains(data / "XHOTO2.TXT"));
  // The source image itself, lying in the destination under a found file's name, is never replaced.
  { std::ofstream(data / "card.img") << "the source"; }
  drive->m_strDeviceName = (data / "card.img").u16string();
  auto named = Carved(u"card.img", 100, 30);
  EXPECT_EQ(WriteResultItem(*named, data, *drive).m_path, data / "183card.img");
  EXPECT_EQ(ReadFile(data / "card.img"), std::vector<uint8_t>({'t', 'h', 'e', ' ', 's', 'o', 'u', 'r', 'c', 'e'}));
  drive->m_strDeviceName.clear();
  // A later run replaces what the earlier one left.
  CRecoveryRunFiles later;
  auto again = Carved(u"XHOTO.TXT", 100, 30);
  EXPECT_EQ(WriteResultItem(*again, data, *drive, {}, &later).m_path, data / "XHOTO.TXT");
  EXPECT_EQ(ReadFile(data / "XHOTO.TXT"), Slice(medium, 30 * 512, 100));
  EXPECT_EQ(WriteResultItem(*again, data, *drive, {}, &later).m_path, data / "183XHOTO.TXT");
}

TEST(TreeRecovery, OriginalLayoutWritesOldFoldersAndNothingLeavesTheDestination) {
  const std::vector<uint8_t> medium = RandomBytes(32 * 1024, 7);
  auto drive = test::MakeMemoryDrive(medium);
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* fileType = InstallFileTypeNode(root.get());
  ResultNode* jpeg = FindChildByName(AddFolderChild(fileType, u"jpeg"), u"jpeg");
  ResultNode* mov = FindChildByName(AddFolderChild(fileType, u"mov"), u"mov");
  struct Case {
    ResultNode* m_pGroup;
    std::u16string m_strName, m_strOriginal;
    uint64_t m_nStart;
    fs::path m_expected;  // below the destination
  } cases[] = {
      {jpeg, u"IMG_0001.JPG", u"DCIM/100CANON/IMG_0001.JPG", 1, "DCIM/100CANON/IMG_0001.JPG"},
      {jpeg, u"IMG_0001.JPG", u"DCIM/101CANON/IMG_0001.JPG", 3, "DCIM/101CANON/IMG_0001.JPG"},
      {jpeg, u"IMG_0001.JPG", u"DCIM/100CANON/IMG_0001.JPG", 5, "DCIM/100CANON/183IMG_0001.JPG"},
      {jpeg, u"file3.jpeg", u"", 7, "FileType/jpeg/file3.jpeg"},
      // Names from a medium are not trusted: no folder of theirs leads out.
      {jpeg, u"x.jpg", u"../../x.jpg", 9, "__/__/x.jpg"},
      {jpeg, u"y.jpg", u"/./y.jpg", 11, "_/_/y.jpg"},
      {mov, u"MVI_0002.MOV", u"DCIM/100CANON/MVI_0002.MOV", 13, "DCIM/100CANON/MVI_0002.MOV"},
  };
  for (const Case& c : cases) {
    auto node = Carved(c.m_strName, 600, c.m_nStart);
    if (!c.m_strOriginal.empty()) NodeDetailsOf(*node).m_strOriginalPath = c.m_strOriginal;
    AppendChild(c.m_pGroup, node.release());
  }
  const fs::path dir = FreshFolder("original-layout") / "out";
  fs::create_directories(dir);
  RecoverRequest request;
  request.m_bOriginalLayout = true;
  EXPECT_EQ(RecoverResultTree(*root, dir, *drive, request).m_nFiles, std::size(cases));
  for (const Case& c : cases)
    EXPECT_EQ(ReadFile(dir / c.m_expected), Slice(medium, c.m_nStart * 512, 600)) << c.m_expected;
  EXPECT_FALSE(fs::exists(dir / "FileType" / "mov")) << "a tree folder whose files all went to old folders";
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir.parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, std::size(cases));

  // A file where an old folder would go: the file goes to its tree folder.
  const fs::path blocked = FreshFolder("original-blocked");
  { std::ofstream(blocked / "DCIM") << "a file"; }
  EXPECT_EQ(RecoverResultTree(*root, blocked, *drive, request).m_nFiles, std::size(cases));
  EXPECT_EQ(ReadFile(blocked / "FileType" / "mov" / "MVI_0002.MOV"), Slice(medium, 13 * 512, 600));
}

// An output that takes no more (here: a file-size limit, as a full disk): the walk stops at the item that
// does not fit, which is named and removed; the files before it stay whole and are counted.
TEST(TreeRecovery, AnOutputThatTakesNoMoreStopsTheWalkAndLeavesNoCutOffFile) {
  const std::vector<uint8_t> medium = RandomBytes(64 * 1024, 7);
  auto drive = test::MakeMemoryDrive(medium);
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* fileType = InstallFileTypeNode(root.get());
  ResultNode* group = FindChildByName(AddFolderChild(fileType, u"jpg"), u"jpg");
  AppendChild(group, Carved(u"small.jpg", 3000, 1).release());
  AppendChild(group, Carved(u"large.jpg", 40000, 10).release());
  AppendChild(group, Carved(u"after.jpg", 100, 2).release());
  const fs::path dir = FreshFolder("limit");

  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  small.rlim_cur = 16 * 1024;
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool stopped = false;
  try {
    RecoverResultTree(*root, dir, *drive, RecoverRequest{});
  } catch (const CRecoveryStopped& e) {
    stopped = true;
    EXPECT_TRUE(e.m_bOutputFull);
    EXPECT_EQ(e.m_item, dir / "FileType" / "jpg" / "large.jpg");
    EXPECT_NE(std::string(e.what()).find("large.jpg"), std::string::npos) << e.what();
    EXPECT_EQ(e.m_summary.m_nFiles, 1u);
    EXPECT_EQ(e.m_summary.m_nBytes, 3000u);
  }
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(fs::exists(dir / "FileType" / "jpg" / "large.jpg"));
  EXPECT_FALSE(fs::exists(dir / "FileType" / "jpg" / "after.jpg"));
  EXPECT_EQ(ReadFile(dir / "FileType" / "jpg" / "small.jpg"), Slice(medium, 512, 3000));
}

}  // namespace
}  // namespace kovra
