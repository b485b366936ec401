#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/NodeDetails.h"
#include "filesystems/VolumeDetection.h"
#include "recovery/RecoverTree.h"
#include "session/ScanInfo.h"
#include "tests/filesystems/FsTestSupport.h"
#include "recovery/ResultWriter.h"
#include "tests/support/Corpus.h"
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
  out = WriteResultItem(*absurd, dir, *drive);
  EXPECT_EQ(out.m_nStatus, WriteStatus::Incomplete);
  EXPECT_EQ(out.m_path, dir / "absurd.jpg.partial");
  // The device fails partway: what was read is kept, under a name that says it is not whole.
  NIMB_CDiskDrive failing;
  ASSERT_TRUE(failing.AttachDevice(std::make_unique<test::FailingDevice>(medium, 32 * 1024)));
  auto item = Carved(u"fails.jpg", 40 * 1024, 0);
  out = WriteResultItem(*item, dir, failing);
  EXPECT_EQ(out.m_nStatus, WriteStatus::Incomplete);
  EXPECT_EQ(out.m_path, dir / "fails.jpg.partial");
  EXPECT_EQ(ReadFile(out.m_path), Slice(medium, 0, out.m_nBytesWritten));
  EXPECT_LT(out.m_nBytesWritten, 40u * 1024);
  EXPECT_FALSE(fs::exists(dir / "fails.jpg"));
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
      // Control characters never reach a name: escape sequences, bells, line breaks, C1 controls.
      {u"ctl\x01\x1b[31mred\x07\x08\x7f.txt", "ctl__[31mred___.txt"},
      {u"new\nline\r.txt", "new_line_.txt"},
      {u"c1\u009b2J", "c1_2J"},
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
  // An existing folder: "183Photos", then numbered: "183Photos (2)", "183Photos (3)".
  fs::create_directory(dir / "Photos");
  auto photos = Folder(u"Photos");
  EXPECT_EQ(WriteResultItem(*photos, dir, *drive).m_path, dir / "183Photos");
  EXPECT_EQ(WriteResultItem(*photos, dir, *drive).m_path, dir / "183Photos (2)");
  EXPECT_EQ(WriteResultItem(*photos, dir, *drive).m_path, dir / "183Photos (3)");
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
  // Files of one name in one run: the extension stays last. Names near the limit are shortened, not lost.
  CRecoveryRunFiles run;
  auto d = Carved(u"IMG.JPG", 10, 0);
  for (const char* expected : {"IMG.JPG", "183IMG.JPG", "183IMG (2).JPG", "183IMG (3).JPG"})
    EXPECT_EQ(WriteResultItem(*d, dir, *drive, {}, &run).m_path, dir / expected);
  EXPECT_EQ(OutputNameTry(std::string(kMaxOutputNameBytes, 'n'), 12, true),
            "183" + std::string(kMaxOutputNameBytes - 8, 'n') + " (12)");
  EXPECT_EQ(OutputNameTry(std::string(kMaxOutputNameBytes - 4, 'n') + ".jpg", 1, false),
            "183" + std::string(kMaxOutputNameBytes - 7, 'n') + ".jpg");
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
  EXPECT_EQ(RecoverResultTree(*root, FreshFolder("cancel"), *drive, cancelled).m_nStop, RecoveryStop::Interrupted);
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

// Tells the state to stop once `after` bytes were copied: a cancel arriving inside a copy.
class CancelAfter : public IScanObserver {
 public:
  explicit CancelAfter(uint64_t after) : m_nAfter(after) {}
  void OnScanProgress(const ScanState& state) override {
    if (state.m_nProgressDone >= m_nAfter) const_cast<ScanState&>(state).m_nState = kStateCancelRequested;
  }
  void OnScanPercent(uint32_t) override {}
  void OnScanFinished() override {}

 private:
  uint64_t m_nAfter;
};

// Every way a recovery can stop comes back as a value with what was written until then, and the file
// being written at that moment never keeps its final name: it is NAME.partial, holding the bytes written,
// without the recorded date. Files whole before the stop are whole; nothing after it is started.
TEST(TreeRecovery, EveryStopKeepsTheCutFileAsPartialAndSaysWhy) {
  const std::vector<uint8_t> medium = RandomBytes(8 << 20, 7);
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* fileType = InstallFileTypeNode(root.get());
  ResultNode* group = FindChildByName(AddFolderChild(fileType, u"jpg"), u"jpg");
  AppendChild(group, Carved(u"small.jpg", 3000, 1).release());
  auto large = Carved(u"large.jpg", 5 << 20, 100);  // three copy pieces
  large->m_nModifiedDate = uint16_t((2010 - 1980) << 9 | 3 << 5 | 7);
  AppendChild(group, large.release());
  AppendChild(group, Carved(u"after.jpg", 100, 2).release());

  enum class Stop { OutputFull, Cancel, SourceLost };
  struct Case {
    Stop m_nHow;
    RecoveryStop m_nExpected;
  } cases[] = {
      {Stop::OutputFull, RecoveryStop::OutputFull},
      {Stop::Cancel, RecoveryStop::Interrupted},
      {Stop::SourceLost, RecoveryStop::SourceLost},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const fs::path dir = FreshFolder("stop" + std::to_string(n++));
    const fs::path jpg = dir / "FileType" / "jpg";
    // For the lost source, every read fails from the start.
    NIMB_CDiskDrive drive;
    auto device = std::make_unique<test::FailingDevice>(medium, UINT64_MAX);
    test::FailingDevice* failing = device.get();
    ASSERT_TRUE(drive.AttachDevice(std::move(device)));
    ScanState state;
    state.m_nState = kStateScanning;
    CancelAfter cancel(3000 + (2 << 20));
    RecoverRequest request;
    request.m_progress.m_pState = &state;
    if (c.m_nHow == Stop::Cancel) request.m_progress.m_pObserver = &cancel;
    if (c.m_nHow == Stop::SourceLost) failing->m_nFailFrom = 0;

    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    if (c.m_nHow == Stop::OutputFull) {
      struct rlimit small = before;
      small.rlim_cur = 3 << 20;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    const RecoverSummary summary = RecoverResultTree(*root, dir, drive, request);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(summary.m_nStop, c.m_nExpected);
    EXPECT_FALSE(fs::exists(jpg / "after.jpg"));
    EXPECT_FALSE(fs::exists(jpg / "large.jpg"));
    EXPECT_EQ(summary.m_nIncomplete, 1u);
    if (c.m_nHow == Stop::SourceLost) {
      // The first item read already fails: it is the partial one, and the walk goes no further.
      EXPECT_EQ(summary.m_nFiles, 0u);
      EXPECT_EQ(summary.m_lastPartial, jpg / "small.jpg.partial");
      EXPECT_NE(summary.m_strStopMessage.find("no longer answers"), std::string::npos) << summary.m_strStopMessage;
      continue;
    }
    EXPECT_EQ(summary.m_nFiles, 1u);
    EXPECT_EQ(summary.m_nBytes, 3000u);
    EXPECT_EQ(ReadFile(jpg / "small.jpg"), Slice(medium, 512, 3000));
    const fs::path partial = jpg / "large.jpg.partial";
    EXPECT_EQ(summary.m_lastPartial, partial);
    const std::vector<uint8_t> kept = ReadFile(partial);
    EXPECT_EQ(kept.size(), summary.m_nIncompleteBytes);
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LT(kept.size(), 5u << 20);
    EXPECT_EQ(kept, Slice(medium, 100 * 512, kept.size()));
    // Not given the recorded date (2010): it keeps the time it was written.
    EXPECT_GT(fs::last_write_time(partial), fs::last_write_time(jpg / "small.jpg") - std::chrono::hours(1));
    EXPECT_NE(IncompleteFilesText(summary).find("1 file incomplete, kept as \"" + partial.string() + "\""),
              std::string::npos);
    if (c.m_nHow == Stop::OutputFull) {
      EXPECT_EQ(summary.m_stopItem, jpg / "large.jpg");
      EXPECT_NE(summary.m_strStopMessage.find("large.jpg"), std::string::npos) << summary.m_strStopMessage;
    }
  }
}

// A .partial name never replaces anything: a taken one moves on to the next try of that name. A read
// failure that leaves the medium answering only marks the item; the walk goes on.
TEST(TreeRecovery, PartialNamesReplaceNothingAndAReadFailureGoesOn) {
  const std::vector<uint8_t> medium = RandomBytes(64 * 1024, 8);
  NIMB_CDiskDrive drive;
  ASSERT_TRUE(drive.AttachDevice(std::make_unique<test::FailingDevice>(medium, 32 * 1024)));
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  AppendChild(root.get(), Carved(u"cut.jpg", 40 * 1024, 0).release());
  AppendChild(root.get(), Carved(u"whole.jpg", 1000, 2).release());
  const fs::path dir = FreshFolder("partial-names");
  { std::ofstream(dir / "cut.jpg.partial") << "older"; }
  const RecoverSummary summary = RecoverResultTree(*root, dir, drive, RecoverRequest{});
  EXPECT_EQ(summary.m_nStop, RecoveryStop::Done);
  EXPECT_EQ(summary.m_nFiles, 1u);
  EXPECT_EQ(summary.m_nIncomplete, 1u);
  EXPECT_EQ(summary.m_lastPartial, dir / "183cut.jpg.partial");
  EXPECT_EQ(test::ReadWholeFile(dir / "cut.jpg.partial").size(), 5u);
  EXPECT_FALSE(fs::exists(dir / "cut.jpg"));
  EXPECT_EQ(ReadFile(dir / "whole.jpg"), Slice(medium, 1024, 1000));
}

// Summaries count the bytes written, never the sizes a damaged scan-info file records.
TEST(TreeRecovery, SummariesCountBytesWrittenNotRecordedSizes) {
  const std::vector<uint8_t> medium = RandomBytes(64 * 1024, 9);
  auto drive = test::MakeMemoryDrive(medium);
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  AppendChild(root.get(), Carved(u"huge.jpg", UINT64_MAX / 1024, 100).release());
  const RecoverSummary summary = RecoverResultTree(*root, FreshFolder("written-bytes"), *drive, RecoverRequest{});
  EXPECT_EQ(summary.m_nFiles, 1u);
  EXPECT_EQ(summary.m_nCutOff, 1u);
  EXPECT_EQ(summary.m_nBytes, medium.size() - 100 * 512);
}

// An entry recorded for another file system than the volume it is recovered from (its identity check
// passed): whichever reader follows it, no file gets more bytes than the medium holds, and the cut file
// is kept as NAME.partial.
TEST(TreeRecovery, EveryWriteIsBoundedByTheMedium) {
  REQUIRE_REPRO(repro, "exfat-entry-on-ntfs-volume.kvi.gz");
  ASSERT_TRUE(fs::exists(repro / "ntfs-small-volume.img.gz"));
  const fs::path dir = FreshFolder("other-volume");
  const fs::path kvi = dir / "entry.kvi";
  ASSERT_EQ(std::system(("gzip -dc '" + (repro / "exfat-entry-on-ntfs-volume.kvi.gz").string() + "' >'" +
                         kvi.string() + "'").c_str()),
            0);
  ScanInfoHeader header;
  std::unique_ptr<ResultNode> root;
  ASSERT_TRUE(ReadScanInfoFile(kvi, header, root).Ok());
  const std::vector<uint8_t> medium = test::ReadGzip(repro / "ntfs-small-volume.img.gz");
  ASSERT_FALSE(medium.empty());
  for (const uint8_t kind : {header.m_nFileSystem, uint8_t(kFsKindNtfs), uint8_t(kFsKindFat32)}) {
    SCOPED_TRACE(int(kind));
    auto drive = test::MakeMemoryDrive(medium);
    drive->m_nFileSystem = kind;
    DetectVolumeLayout(*drive);
    drive->m_nFileSystem = kind;
    ScanState state;
    state.m_nState = kStateScanning;
    CancelAfter budget(64 << 20);  // ends a run that would go on past the medium for long
    RecoverRequest request;
    request.m_progress.m_pState = &state;
    request.m_progress.m_pObserver = &budget;
    const fs::path out = dir / ("out" + std::to_string(kind));
    fs::create_directories(out);
    const RecoverSummary summary = RecoverResultTree(*root, out, *drive, request);
    EXPECT_EQ(summary.m_nStop, RecoveryStop::Done);
    EXPECT_LE(summary.m_nBytes + summary.m_nIncompleteBytes, medium.size());
    for (const auto& e : fs::recursive_directory_iterator(out))
      if (e.is_regular_file()) EXPECT_LE(e.file_size(), medium.size()) << e.path();
  }
}

}  // namespace
}  // namespace kovra
