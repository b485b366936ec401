/*
 * Checks the saved scan format from both ends: the exact bytes a save writes, and what a load
 * makes of whole, cut, damaged and mismatched files. Result trees are built by hand, turned into
 * bytes with BuildScanInfo or SaveScanInfo, and read back with ParseScanInfo, ReadScanInfoFile or
 * LoadScanInfo. The load tests keep their media in a map in memory, where a test swaps the content
 * under a name between saving and loading. Many offsets in the damage tests are worked out from
 * the header layout that the first test pins, so a layout change has to be carried through to
 * them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "session/ScanInfo.h"
#include "core/bytes/Utf16.h"
#include "tests/support/MemoryDevice.h"
#include "tests/support/TempFiles.h"

namespace kovra {
namespace {

// Takes two hex digits per byte and skips everything else, so the expected images can be spaced by
// field: "0300 00" gives 03 00 00. An odd digit left over at the end is dropped.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (std::isxdigit((unsigned char)c)) digits.push_back(c);
  // The bound i + 1 < size keeps substr on whole pairs and also holds for an empty string, where
  // size - 1 would wrap around.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Answers with set values whatever the drive holds, so the serial in a saved file is known in
// advance. The fields are public because tests change them: an empty text stands for a drive
// without a serial number.
class FixedIdentity : public IMediumIdentity {
 public:
  std::u16string DriveSerial(NIMB_CDiskDrive&) override { return m_strSerial; }
  std::optional<uint32_t> VolumeSerial(NIMB_CDiskDrive&) override { return m_nVolume; }
  std::u16string m_strSerial = u"ABCD";
  std::optional<uint32_t> m_nVolume = 0x12345678;
};

// Gives the node the carved origin, which a caller building another kind of entry has to reset
// afterwards. SetBuiltName also settles the stored name length, which counts two zero units:
// "file0.jpg" has 9 characters and is stored with length 11.
ResultNode* AddFile(ResultNode* parent, std::u16string_view name, uint64_t size, uint64_t start, uint64_t end) {
  ResultNode* f = NewChild(parent);
  f->m_nOrigin = kOriginCarved;
  f->m_nSize = size;
  f->m_nStart = start;
  f->m_nEnd = end;
  SetBuiltName(*f, name);
  return f;
}

// Root > FileType > jpg > file0.jpg (marked), file1.jpg: the tree a carving scan leaves.
std::unique_ptr<ResultNode> CarvedTree() {
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* fileType = InstallFileTypeNode(root.get());
  AddFolderChild(fileType, u"jpg");
  // The new folder is looked up by name, as the call above is not used for a result.
  ResultNode* group = FindChildByName(fileType, u"jpg");
  // 1000 bytes take two sectors of 512, hence 10 to 11. Only this file is marked, so the byte
  // image shows the mark both set and clear.
  AddFile(group, u"file0.jpg", 1000, 10, 11)->m_nMarkState = 1;
  AddFile(group, u"file1.jpg", 512, 20, 21);
  return root;
}

// The process id in the folder name keeps test processes running at the same time out of each
// other's files. Creating a folder that already exists is no error, so each call may do it. Tests
// that use the same name share one file.
std::string TempPath(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("kovra-session-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// Pins the format to literal bytes. A round trip alone would not notice a change made to writer
// and reader alike, which would leave files already saved unreadable.
TEST(ScanInfoLayout, MatchesTheHandWrittenByteImage) {
  auto drive = test::MakeMemoryDrive(std::vector<uint8_t>(4096, 0x5A));
  drive->m_strDeviceName = u"1";
  drive->m_nDriveKind = 1;
  drive->m_nRecoveryMethod = 1;
  FixedIdentity identity;
  auto root = CarvedTree();
  const std::string path = TempPath("layout.kvi");
  ASSERT_TRUE(SaveScanInfo(path, *drive, *root, identity).Ok());

  // Numbers are little-endian: the size 4096 is 0x1000 and appears as 00 10 and six zero bytes.
  // Each node is an image of 62 bytes followed by its name in UTF-16. The links are only flags for
  // "there is one", so the order of the images carries the shape of the tree.
  const std::vector<uint8_t> expected = Hex(
      // signature, Lost Recovery, physical drive, n = 1, "1" in n + 2 bytes, size 4096, file system 0
      "4A50475653330000 01000000 01000000 01000000 310000 0010000000000000 00"
      // m = 4, "ABCD" and its terminator
      "04000000 4100420043004400 0000"
      // FileType: parent, first child, attributes 3, name link, name length 8; "FileType" without terminator
      "0000000000000000 0000000000000000 0000000000000000 01000000 00000000 01000000 00000000 00000000"
      "0000 0000 0300 00 00 01000000 08 00 00000000"
      "460069006C0065005400790070006500"
      // jpg: name length 5, "jpg" and two zero units
      "0000000000000000 0000000000000000 0000000000000000 01000000 00000000 01000000 00000000 00000000"
      "0000 0000 0300 00 00 01000000 05 00 00000000"
      "6A00700067000000 0000"
      // file0.jpg: 1000 bytes at sector 10..11, next sibling, marked, carved, name length 11
      "E803000000000000 0A00000000000000 0B00000000000000 01000000 01000000 00000000 00000000 00000000"
      "0000 0000 0000 01 04 01000000 0B 00 00000000"
      "660069006C00650030002E006A0070006700 00000000"
      // file1.jpg: 512 bytes at sector 20..21, last sibling
      "0002000000000000 1400000000000000 1500000000000000 01000000 00000000 00000000 00000000 00000000"
      "0000 0000 0000 00 04 01000000 0B 00 00000000"
      "660069006C00650031002E006A0070006700 00000000");
  std::ifstream in(path, std::ios::binary);
  // The empty braces make a default iterator, which marks the end of the stream, so the whole file
  // is read.
  const std::vector<uint8_t> actual((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(actual, expected);

  // A volume scan with an empty result: the header only.
  drive->m_strDeviceName = u"E:";
  drive->m_nDriveKind = 0;
  drive->m_nRecoveryMethod = 0;
  drive->m_nFileSystem = 3;
  std::unique_ptr<ResultNode> empty(CreateResultRoot());
  // "E:" fills its n + 2 = 4 bytes exactly, with no terminator. A volume stores a 4-byte serial
  // where a physical drive has the length m and the text, so 0x12345678 ends the header as 78 56
  // 34 12.
  EXPECT_EQ(BuildScanInfo({0, 0, u"E:", 4096, 3, 0x12345678, {}}, *empty),
            Hex("4A50475653330000 00000000 00000000 02000000 45003A00 0010000000000000 03 78563412"));
}

// Walks both child lists in step and descends into each pair. The two roots themselves are not
// compared, and neither are marks, because loading clears them.
void ExpectSameTree(const ResultNode& a, const ResultNode& b) {
  const ResultNode* x = a.m_pFirstChild;
  const ResultNode* y = b.m_pFirstChild;
  for (; x && y; x = x->m_pNextSibling, y = y->m_pNextSibling) {
    EXPECT_EQ(x->Name(), y->Name());
    EXPECT_EQ(x->m_nNameLength, y->m_nNameLength);
    EXPECT_EQ(x->m_nSize, y->m_nSize);
    EXPECT_EQ(x->m_nStart, y->m_nStart);
    EXPECT_EQ(x->m_nEnd, y->m_nEnd);
    EXPECT_EQ(x->m_nId, y->m_nId);
    EXPECT_EQ(x->m_nParentId, y->m_nParentId);
    EXPECT_EQ(x->m_nCreatedDate, y->m_nCreatedDate);
    EXPECT_EQ(x->m_nModifiedDate, y->m_nModifiedDate);
    EXPECT_EQ(x->m_nAttributes, y->m_nAttributes);
    EXPECT_EQ(x->m_nOrigin, y->m_nOrigin);
    EXPECT_EQ(x->m_nDataOffset, y->m_nDataOffset);
    // The parent pointer is not in the file; the reader has to set it to the node it is filling.
    EXPECT_EQ(y->m_pParent, &b);
    ExpectSameTree(*x, *y);
  }
  // The loop stops at the shorter list, so a pointer that is not null here means one side has more
  // children.
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(y, nullptr);
}

// A deleted-scan tree: dates, ids, a deleted entry, a non-ASCII name, nested folders, an empty folder.
std::unique_ptr<ResultNode> DeletedTree() {
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  AddFolderChild(root.get(), u"Data");
  ResultNode* data = root->m_pLastChild;
  AddFolderChild(data, u"DCIM");
  AddFolderChild(data, u"Lost+Found");
  ResultNode* dcim = data->m_pFirstChild;
  // Added before the nested folders, so the photo is DCIM's first child and the chain of folders
  // starts at its next sibling. Several tests reach both by that position.
  ResultNode* photo = AddFile(dcim, u"Ferienfoto \u00e4\u00f6\u00fc.JPG", 123456, 777, 0);
  photo->m_nOrigin = 0;
  photo->m_nAttributes = 0;  // deleted
  photo->m_nId = 42;
  photo->m_nParentId = 5;
  photo->m_nCreatedDate = 0x5A21;
  photo->m_nModifiedDate = 0x5A22;
  // Set so that the check for an unmarked node after loading can fail if the mark is carried over.
  photo->m_nMarkState = 1;
  ResultNode* deep = dcim;
  // Each folder goes inside the one before, named "da" to "dt". With Data at level 1 and DCIM at
  // level 2, the last one is at level 22.
  for (int i = 0; i < 20; ++i) {
    AddFolderChild(deep, u"d" + std::u16string(1, char16_t(u'a' + i)));
    deep = deep->m_pLastChild;
  }
  return root;
}

TEST(ScanInfoLayout, RoundTripKeepsHeaderTreeAndLongDeviceName) {
  // The header gives a name of n characters n + 2 bytes, but UTF-16 needs 2n, so only names of up
  // to two characters fit. This one has 41 characters and gets 43 bytes, so the whole name has to
  // come from the extension block.
  ScanInfoHeader header{0, 0, u"/dev/disk/by-id/usb-Card_Reader-0:0-part1", 8u << 30, 2, 0xCAFEF00D, {}};
  header.m_bHasVolumeRange = true;
  header.m_nVolumeStartByte = 1 << 20;
  header.m_nVolumeLengthBytes = 7u << 30;
  header.m_bInterrupted = true;
  // Both sector numbers are above 2^32, so a field cut to 32 bits would show.
  header.m_nNextSector = 123456789012ull;
  header.m_nTotalSectors = 223456789012ull;
  header.m_strFormats = "JPG,CR2";
  auto tree = DeletedTree();
  const std::vector<uint8_t> bytes = BuildScanInfo(header, *tree);

  ScanInfoHeader back;
  // Parsing adds to the root it is given, so each parse gets a fresh one.
  auto loaded = CreateLoadedRoot();
  ASSERT_TRUE(ParseScanInfo(ByteView(bytes.data(), bytes.size()), back, *loaded).Ok());
  EXPECT_EQ(back.m_strDeviceName, header.m_strDeviceName);
  EXPECT_EQ(back.m_nDeviceSize, header.m_nDeviceSize);
  EXPECT_EQ(back.m_nFileSystem, 2);
  EXPECT_EQ(back.m_nVolumeSerial, 0xCAFEF00Du);
  EXPECT_TRUE(back.m_bHasVolumeRange);
  EXPECT_EQ(back.m_nVolumeStartByte, header.m_nVolumeStartByte);
  EXPECT_EQ(back.m_nVolumeLengthBytes, header.m_nVolumeLengthBytes);
  EXPECT_TRUE(back.m_bInterrupted);
  EXPECT_EQ(back.m_nNextSector, header.m_nNextSector);
  EXPECT_EQ(back.m_nTotalSectors, header.m_nTotalSectors);
  EXPECT_EQ(back.m_strFormats, header.m_strFormats);
  ExpectSameTree(*tree, *loaded);
  // Marks travel in the file but every loaded node starts unmarked.
  EXPECT_EQ(loaded->m_pFirstChild->m_pFirstChild->m_pFirstChild->m_nMarkState, 0);

  // A reader of the plain layout reads the header's share of the name and, after the node list, meets an
  // image without sibling, child or name: it stops there and never reaches the whole name.
  const size_t n = header.m_strDeviceName.size();
  CScanInfoReader plain(ByteView(bytes.data(), bytes.size()));
  // Steps over a volume header: 20 bytes up to the name, n + 2 of name, 9 for device size and file
  // system, 4 for the volume serial.
  ASSERT_NE(plain.Take(20 + n + 2 + 9 + 4), nullptr);
  ResultNode plainRoot;
  plainRoot.m_nAttributes = 3;
  // Leaves the reader right behind the last node, so the next bytes taken are the start of the
  // extension block.
  ASSERT_TRUE(ReadNodeList(plainRoot, plain));
  const uint8_t* next = plain.Take(kResultNodeImageSize);
  ASSERT_NE(next, nullptr);
  // Offset 28 is the next-sibling link, 32 the first-child link and 56 the name length. Joined
  // with OR, they give zero only if all three are zero.
  EXPECT_EQ(LoadLE32(next + 28) | LoadLE32(next + 32) | next[56], 0u);

  // An empty result with a long name: the file still starts its tail with that guard.
  std::unique_ptr<ResultNode> empty(CreateResultRoot());
  const std::vector<uint8_t> headerOnly = BuildScanInfo(header, *empty);
  auto emptyLoaded = CreateLoadedRoot();
  ASSERT_TRUE(ParseScanInfo(ByteView(headerOnly.data(), headerOnly.size()), back, *emptyLoaded).Ok());
  EXPECT_EQ(emptyLoaded->m_pFirstChild, nullptr);
  EXPECT_EQ(back.m_strDeviceName, header.m_strDeviceName);
}

// The details of nodes ride in the extension block: kept for the nodes that have them, in list order across
// folders; a file without them loads with none; a damaged details record is refused like other damage.
TEST(ScanInfoDetails, RoundTripKeepsEachNodesDetailsAndRefusesDamage) {
  auto tree = DeletedTree();
  ResultNode* data = tree->m_pFirstChild;
  ResultNode* dcim = data->m_pFirstChild;
  ResultNode* photo = dcim->m_pFirstChild;
  // The photo has no children, so the chain of folders starts beside it; following first children
  // from there ends at "dt".
  ResultNode* deepest = photo->m_pNextSibling;
  while (deepest->m_pFirstChild) deepest = deepest->m_pFirstChild;
  NodeDetails& p = NodeDetailsOf(*photo);
  p.m_nCondition = ECondition::PartlyOverwritten;
  // The three times differ by one, so two fields swapped in the file would show.
  p.m_times = {133000000000000001ull, 133000000000000002ull, 133000000000000003ull, true};
  p.m_nDataSector = 263040;
  // The second piece starts in the file at 4096, where the first ends. Its place on the medium, 9
  // << 40, needs more than 32 bits.
  p.m_pieces = {{0, 1 << 20, 4096}, {4096, 9ull << 40, 100}};
  p.m_strOriginalPath = u"DCIM/100CANON/IMG_0412.JPG";
  // Only the photo and the last node get details. The nodes between them have none, so the record
  // has to name the node each entry belongs to.
  NodeDetailsOf(*deepest).m_nCondition = ECondition::Whole;
  ScanInfoHeader header{0, 0, u"E:", 4096, 4, 1, {}};
  const std::vector<uint8_t> bytes = BuildScanInfo(header, *tree);

  ScanInfoHeader back;
  auto loaded = CreateLoadedRoot();
  ASSERT_TRUE(ParseScanInfo(ByteView(bytes.data(), bytes.size()), back, *loaded).Ok());
  ExpectSameTree(*tree, *loaded);
  const ResultNode* ldcim = loaded->m_pFirstChild->m_pFirstChild;
  const NodeDetails* q = FindNodeDetails(*ldcim->m_pFirstChild);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->m_nCondition, ECondition::PartlyOverwritten);
  EXPECT_EQ(q->m_times.m_nCreated, p.m_times.m_nCreated);
  EXPECT_EQ(q->m_times.m_nModified, p.m_times.m_nModified);
  EXPECT_EQ(q->m_times.m_nAccessed, p.m_times.m_nAccessed);
  EXPECT_TRUE(q->m_times.m_bLocal);
  EXPECT_EQ(q->m_nDataSector, 263040u);
  ASSERT_EQ(q->m_pieces.size(), 2u);
  EXPECT_EQ(q->m_pieces[1].m_nMediumOffset, 9ull << 40);
  EXPECT_EQ(q->m_pieces[1].m_nLength, 100u);
  EXPECT_EQ(q->m_strOriginalPath, p.m_strOriginalPath);
  const ResultNode* ldeepest = ldcim->m_pFirstChild->m_pNextSibling;
  while (ldeepest->m_pFirstChild) ldeepest = ldeepest->m_pFirstChild;
  EXPECT_EQ(ConditionOf(*ldeepest), ECondition::Whole);
  // Lost+Found comes between the two nodes with details, so an entry attached to the wrong node
  // could show up here.
  EXPECT_EQ(ConditionOf(*ldcim->m_pNextSibling), ECondition::Unknown);
  EXPECT_EQ(FindNodeDetails(*loaded->m_pFirstChild), nullptr);
  EXPECT_EQ(ConditionOf(*loaded->m_pFirstChild), ECondition::Unknown);

  // A file without details (as every older file is) loads with none.
  auto plain = DeletedTree();
  const std::vector<uint8_t> older = BuildScanInfo(header, *plain);
  auto olderLoaded = CreateLoadedRoot();
  ASSERT_TRUE(ParseScanInfo(ByteView(older.data(), older.size()), back, *olderLoaded).Ok());
  EXPECT_EQ(FindNodeDetails(*olderLoaded->m_pFirstChild->m_pFirstChild->m_pFirstChild), nullptr);

  // The details record is last: its tail is the entry of the deepest folder, the last node of the list
  // (number 23: Data, DCIM, Lost+Found, the photo, then 20 folders; u32 23, u32 6, then the condition
  // field 01 01000000 04).
  ASSERT_GE(bytes.size(), 14u);
  // The 14 bytes are the node number at 0, the entry length at 4, the field's tag at 8, its length
  // at 9 and its value at 13.
  const size_t tail = bytes.size() - 14;
  ASSERT_EQ(LoadLE32(bytes.data() + tail), 23u);
  // Damage has to leave nothing behind: the parse must fail and the root must have no children,
  // even though the node list ahead of the record is whole.
  auto refused = [&](std::vector<uint8_t> damaged) {
    auto root = CreateLoadedRoot();
    const bool ok = ParseScanInfo(ByteView(damaged.data(), damaged.size()), back, *root).Ok();
    return !ok && root->m_pFirstChild == nullptr;
  };
  std::vector<uint8_t> unknownValue = bytes;
  // The value is the last byte of the file. It is well formed, only unknown, so the file still
  // loads and the node keeps its details, with the condition read as Unknown.
  unknownValue.back() = 200;  // a condition of a later build
  auto laterLoaded = CreateLoadedRoot();
  ASSERT_TRUE(ParseScanInfo(ByteView(unknownValue.data(), unknownValue.size()), back, *laterLoaded).Ok());
  const ResultNode* later = laterLoaded->m_pFirstChild->m_pFirstChild->m_pFirstChild->m_pNextSibling;
  while (later->m_pFirstChild) later = later->m_pFirstChild;
  ASSERT_NE(FindNodeDetails(*later), nullptr);
  EXPECT_EQ(ConditionOf(*later), ECondition::Unknown);
  std::vector<uint8_t> numberOut = bytes;
  // Numbers run from 0 to 23 in this tree, so 1000 names no node.
  StoreLE32(numberOut.data() + tail, 1000);
  EXPECT_TRUE(refused(numberOut));
  std::vector<uint8_t> fieldOver = bytes;
  // The field now claims 2 bytes where its entry has 1 left.
  StoreLE32(fieldOver.data() + tail + 9, 2);
  EXPECT_TRUE(refused(fieldOver));
  std::vector<uint8_t> entryOver = bytes;
  // The entry now claims 7 bytes where the file has 6 left.
  StoreLE32(entryOver.data() + tail + 4, 7);
  EXPECT_TRUE(refused(entryOver));
}

// Goes through the values by number up to kConditionCount, so a condition added without a name
// that reads back fails here. Reading ignores case and refuses a word it does not know.
TEST(NodeDetails, ConditionNamesReadBack) {
  for (uint8_t i = 0; i < kConditionCount; ++i) {
    ECondition back = ECondition::Unknown;
    ASSERT_TRUE(ParseConditionName(ConditionName(ECondition(i)), back)) << int(i);
    EXPECT_EQ(back, ECondition(i));
  }
  ECondition c{};
  EXPECT_TRUE(ParseConditionName("Partly-Overwritten", c));
  EXPECT_EQ(c, ECondition::PartlyOverwritten);
  EXPECT_FALSE(ParseConditionName("fine", c));
}

// Tries every length from 0 to one byte short of the whole. The device name has 16 characters and
// its header share is 18 bytes, so the image needs its extension block, and a cut right behind the
// node list must be refused as well.
TEST(ScanInfoDamage, EveryTruncationIsRefusedAsInvalid) {
  ScanInfoHeader header{1, 1, u"/images/card.img", 1 << 20, 0, 0, u"KVFP1-100000-0123456789ABCDEF"};
  auto tree = DeletedTree();
  const std::vector<uint8_t> bytes = BuildScanInfo(header, *tree);
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ScanInfoHeader h;
    auto root = CreateLoadedRoot();
    const ScanInfoOutcome outcome = ParseScanInfo(ByteView(bytes.data(), cut), h, *root);
    ASSERT_EQ(outcome.m_nStatus, ScanInfoStatus::Invalid) << "cut at " << cut;
    EXPECT_EQ(outcome.m_strMessage, "Invalid scan info");
    // The nodes read before the cut must be gone again, so a caller never sees part of a tree.
    EXPECT_EQ(root->m_pFirstChild, nullptr);
  }
}

// A file is read a window at a time while its tree is built: a tree larger than the window loads whole
// from the file, names across window edges included, the save writes the same bytes as the image built in
// memory, and a file cut anywhere (at the window's edges too) is still refused as invalid.
TEST(ScanInfoDamage, LargeFilesLoadThroughTheWindowAndCutOnesAreRefused) {
  std::unique_ptr<ResultNode> tree(CreateResultRoot());
  ResultNode* data = NewChild(tree.get());
  data->m_nAttributes = 3;
  SetBuiltName(*data, u"Data");
  ResultNode* folder = data;
  for (int i = 0; i < 30000; ++i) {
    // Starts a new album every 1000 files, which makes 30 albums.
    if (i % 1000 == 0) {
      folder = NewChild(data);
      folder->m_nAttributes = 3;
      SetBuiltName(*folder, u"album " + Utf8ToUtf16(std::to_string(i / 1000)));
    }
    std::u16string name = u"IMG_" + Utf8ToUtf16(std::to_string(i)) + u".JPG";
    // Every seventh name grows by up to 199 characters, so node sizes vary and the window edges
    // fall at uneven places. The longest possible name is 13 + 199 = 212 characters.
    if (i % 7 == 0) name += std::u16string(size_t(i % 200), u'x');
    AddFile(folder, name, uint64_t(i) * 1000, uint64_t(i), 0);
  }
  ScanInfoHeader header{0, 0, u"E:", 8u << 30, 3, 0x1234ABCD, {}};
  const std::vector<uint8_t> bytes = BuildScanInfo(header, *tree);
  // Makes sure that the cuts near 1 MiB below fall well inside the file and that one window cannot
  // hold it.
  ASSERT_GT(bytes.size(), size_t(2) << 20);

  auto drive = test::MakeMemoryDrive(std::vector<uint8_t>(4096, 0));
  drive->m_strDeviceName = u"E:";
  drive->m_nFileSystem = 3;
  FixedIdentity identity;
  identity.m_nVolume = 0x1234ABCD;
  const std::string path = TempPath("large.kvi");
  ASSERT_TRUE(SaveScanInfo(path, *drive, *tree, identity).Ok());
  std::vector<uint8_t> saved = test::ReadWholeFile(path);
  ASSERT_EQ(saved.size(), bytes.size());
  // Skips the header, which is 20 + 4 + 8 + 1 + 4 = 37 bytes for "E:". The drive has 4096 bytes,
  // which is not the size given in the header above, so only what follows can be equal.
  EXPECT_TRUE(std::equal(saved.begin() + 37, saved.end(), bytes.begin() + 37)) << "the tree as built in memory";

  ScanInfoHeader back;
  std::unique_ptr<ResultNode> loaded;
  ASSERT_TRUE(ReadScanInfoFile(path, back, loaded).Ok());
  ExpectSameTree(*tree, *loaded);

  // The cuts fall 3 bytes into the first node, just before and just after 1 MiB, and one byte
  // before the end.
  for (const size_t cut : {size_t(40), (size_t(1) << 20) - 1, (size_t(1) << 20) + 30, saved.size() - 1}) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read again.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(saved.data()),
                                                                  std::streamsize(cut));
    std::unique_ptr<ResultNode> root;
    const ScanInfoOutcome outcome = ReadScanInfoFile(path, back, root);
    EXPECT_EQ(outcome.m_nStatus, ScanInfoStatus::Invalid) << "cut at " << cut;
    // On failure no root is handed out at all, unlike ParseScanInfo, where the caller's own root
    // stays empty.
    EXPECT_EQ(root, nullptr);
  }
  std::filesystem::remove(path);
}

TEST(ScanInfoDamage, GarbageFlipsAndHugeCountsNeverCrash) {
  ScanInfoHeader header{1, 1, u"/images/card.img", 1 << 20, 0, 0, u"SERIAL"};
  auto tree = DeletedTree();
  const std::vector<uint8_t> good = BuildScanInfo(header, *tree);
  auto parse = [](const std::vector<uint8_t>& b) {
    ScanInfoHeader h;
    auto root = CreateLoadedRoot();
    return ParseScanInfo(ByteView(b.data(), b.size()), h, *root).m_nStatus;
  };
  // Every byte flipped in turn: a refusal or a tree, never a crash.
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> b = good;
    b[i] ^= 0xFF;
    const ScanInfoStatus s = parse(b);
    // Either status is right, as a flipped byte in a size or a date still gives a valid tree.
    EXPECT_TRUE(s == ScanInfoStatus::Ok || s == ScanInfoStatus::Invalid);
  }
  // A fixed seed makes a failing round repeat in the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    // The real signature is kept so that the random bytes get past the first check and reach the
    // header and node parsing. The result is not tested; the round only has to return.
    std::vector<uint8_t> b(good.begin(), good.begin() + 8);
    b.resize(8 + rng() % 400);
    for (size_t i = 8; i < b.size(); ++i) b[i] = uint8_t(rng());
    parse(b);
  }
  // Counts and lengths far beyond the file: refused without allocating them.
  struct Case {
    const char* m_pszWhat;
    // With n = 16 the serial length is at 20 + 16 + 2 + 9 = 47: after the name share, the 8-byte
    // device size and the file-system byte.
    size_t m_nOffset;
  } cases[] = {{"name length n", 16}, {"serial length m", 20 + header.m_strDeviceName.size() + 2 + 9}};
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    StoreLE32(b.data() + c.m_nOffset, 0xFFFFFFFFu);
    EXPECT_EQ(parse(b), ScanInfoStatus::Invalid) << c.m_pszWhat;
  }
  std::vector<uint8_t> record = good;
  // The whole device name is the last record here: 2 * 16 = 32 bytes of text behind a 4-byte
  // length, so that length starts 36 bytes before the end.
  StoreLE32(record.data() + record.size() - 2 * header.m_strDeviceName.size() - 4, 0xFFFFFFF0u);
  EXPECT_EQ(parse(record), ScanInfoStatus::Invalid) << "extension record length";
  // Signatures: all zero, another version, a file that is too short.
  for (const char* sig : {"\0\0\0\0\0\0\0\0", "JPGVS2\0\0"}) {
    std::vector<uint8_t> b = good;
    // Copies exactly 8 bytes, since the zeros inside these texts would end a string copy early.
    std::memcpy(b.data(), sig, 8);
    EXPECT_EQ(parse(b), ScanInfoStatus::Invalid);
  }
  EXPECT_EQ(parse(std::vector<uint8_t>(good.begin(), good.begin() + 5)), ScanInfoStatus::Invalid);
  // Trailing bytes that are not an extension block are damage too.
  std::vector<uint8_t> tail = BuildScanInfo({1, 1, u"0", 0, 0, 0, u"S"}, *tree);
  tail.push_back(0x33);
  EXPECT_EQ(parse(tail), ScanInfoStatus::Invalid);
}

TEST(ScanInfoDamage, NestingIsBoundedAndIterative) {
  // A file nesting `depth` folders, written image by image (the writer itself never nests that deep).
  auto chain = [](uint32_t depth) {
    std::unique_ptr<ResultNode> empty(CreateResultRoot());
    std::vector<uint8_t> b = BuildScanInfo({1, 1, u"0", 0, 0, 0, u"S"}, *empty);
    ResultNode folder;
    folder.m_nAttributes = kAttrPresent | kAttrFolder;
    SetBuiltName(folder, u"d");
    for (uint32_t i = 0; i < depth; ++i) {
      auto image = folder.StoreImage();
      // The last folder must have no child link, or the reader would expect another image and
      // refuse the file for being cut short.
      image[32] = i + 1 < depth ? 1 : 0;  // first-child link
      b.insert(b.end(), image.begin(), image.end());
      const std::u16string units = folder.StoredNameUnits();
      for (char16_t u : units) {
        b.push_back(uint8_t(u));
        b.push_back(uint8_t(u >> 8));
      }
    }
    return b;
  };
  // Tests the last depth allowed, the first one refused, and one so deep that a reader calling
  // itself for each level would risk running out of stack.
  for (uint32_t depth : {kScanInfoMaxDepth, kScanInfoMaxDepth + 1, 100000u}) {
    const std::vector<uint8_t> b = chain(depth);
    ScanInfoHeader h;
    auto root = CreateLoadedRoot();
    const bool ok = ParseScanInfo(ByteView(b.data(), b.size()), h, *root).Ok();
    EXPECT_EQ(ok, depth <= kScanInfoMaxDepth) << depth;
  }
}

// A tree deeper than the loader accepts is saved so that it loads: everything below the deepest level
// allowed is kept there, in tree order, and nothing is left out.
TEST(ScanInfoSave, DeepTreesAreSavedWithinTheBoundTheLoaderApplies) {
  // Counts the steps up to the root, which is itself at depth 0.
  auto depthOf = [](const ResultNode* n) {
    uint32_t d = 0;
    for (; n->m_pParent; n = n->m_pParent) ++d;
    return d;
  };
  // Keeps its own list of nodes still to visit instead of calling itself, so depth costs no stack.
  // Siblings come out in reverse, which is fine for the counts and sums taken here.
  auto walk = [](const ResultNode& root, const std::function<void(const ResultNode&)>& visit) {
    std::vector<const ResultNode*> pending{&root};
    while (!pending.empty()) {
      const ResultNode* n = pending.back();
      pending.pop_back();
      visit(*n);
      for (const ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.push_back(c);
    }
  };
  // With the file at the bottom one level below the last folder, the first tree just reaches the
  // bound and the other two pass it.
  for (const uint32_t folders : {kScanInfoMaxDepth - 1, kScanInfoMaxDepth + 1, 3 * kScanInfoMaxDepth}) {
    SCOPED_TRACE(folders);
    // Root > d > d > ... (`folders` deep), each with a file "f<depth>" beside the next folder.
    std::unique_ptr<ResultNode> root(CreateResultRoot());
    ResultNode* at = root.get();
    for (uint32_t i = 0; i < folders; ++i) {
      AddFile(at, u"f" + std::u16string(1, char16_t(u'0' + i % 10)), i + 1, i, i);
      AddFolderChild(at, u"d");
      at = at->m_pLastChild;
    }
    AddFile(at, u"bottom", 5, 1, 1);
    uint64_t lifted = 0;
    const std::vector<uint8_t> b = BuildScanInfo({1, 1, u"0", 0, 0, 0, u"S"}, *root, &lifted);
    const uint64_t nodes = 2 * uint64_t(folders) + 1;
    // Levels up to `folders` hold a file and a folder, the level below holds only "bottom". With
    // the bound at M and M + 1 folders, level M + 1 has 2 nodes and level M + 2 has 1, so 3 are
    // lifted: 2 * (M + 2 - M) - 1.
    const uint64_t deeper = folders + 1 > kScanInfoMaxDepth ? 2 * (uint64_t(folders) + 1 - kScanInfoMaxDepth) - 1 : 0;
    EXPECT_EQ(lifted, deeper);

    ScanInfoHeader h;
    auto loaded = CreateLoadedRoot();
    ASSERT_TRUE(ParseScanInfo(ByteView(b.data(), b.size()), h, *loaded).Ok());
    uint64_t count = 0, bytes = 0;
    uint32_t deepest = 0;
    walk(*loaded, [&](const ResultNode& n) {
      if (&n == loaded.get()) return;
      ++count;
      bytes += n.m_nSize;
      deepest = std::max(deepest, depthOf(&n));
    });
    EXPECT_EQ(count, nodes);
    // The files have sizes 1, 2, up to `folders`, which add up to folders * (folders + 1) / 2, and
    // "bottom" adds 5. A file lost or saved twice would change the sum.
    EXPECT_EQ(bytes, uint64_t(folders) * (folders + 1) / 2 + 5);
    EXPECT_EQ(deepest, std::min(folders + 1, kScanInfoMaxDepth));
  }
}

// Media by name, for the loader's opener.
struct MediaShelf {
  std::map<std::u16string, std::vector<uint8_t>> m_media;
  BlockDeviceOpener Opener() {
    return [this](const std::u16string& name) {
      OpenedDevice d;
      auto it = m_media.find(name);
      if (it == m_media.end()) {
        d.m_strError = "No such device or file.";
        return d;
      }
      d.m_pDevice = std::make_unique<test::MemoryDevice>(it->second);
      d.m_nKind = DeviceKind::Physical;
      return d;
    };
  }
};

// The same seed gives the same bytes, so a medium can be made again in any run.
std::vector<uint8_t> RandomMedium(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> b(bytes);
  std::mt19937 rng(seed);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

struct SavedScan {
  std::string m_strPath;
  MediaShelf m_shelf;
};

// Saves a carved scan of the medium "/media/card.img" with the fingerprint identity.
void SaveCardScan(SavedScan& s, uint32_t driveKind, uint8_t fileSystem, const std::vector<uint8_t>& medium) {
  s.m_shelf.m_media[u"/media/card.img"] = medium;
  NIMB_CDiskDrive drive(s.m_shelf.Opener());
  ASSERT_TRUE(drive.OpenDevice(u"/media/card.img"));
  drive.m_nDriveKind = driveKind;
  drive.m_nRecoveryMethod = 1;
  drive.m_nFileSystem = fileSystem;
  CMediumFingerprint identity;
  s.m_strPath = TempPath("card" + std::to_string(driveKind) + ".kvi");
  auto tree = CarvedTree();
  ASSERT_TRUE(SaveScanInfo(s.m_strPath, drive, *tree, identity).Ok());
}

// With an empty source the medium is opened under the name stored in the file; a source given here
// is opened instead. The identity is taken afresh from the medium and compared with the stored
// one.
ScanInfoOutcome Load(SavedScan& s, LoadedScan& out, std::u16string source = {}) {
  CMediumFingerprint identity;
  ScanInfoLoadOptions options;
  options.m_pIdentity = &identity;
  options.m_fnOpener = s.m_shelf.Opener();
  options.m_strSource = std::move(source);
  return LoadScanInfo(s.m_strPath, options, out);
}

TEST(ScanInfoLoad, AcceptsTheScannedMediumAndRefusesAnother) {
  SavedScan s;
  const std::vector<uint8_t> medium = RandomMedium(1 << 20, 1);
  SaveCardScan(s, 1, 0, medium);

  LoadedScan same;
  ASSERT_TRUE(Load(s, same).Ok());
  EXPECT_EQ(same.m_pDrive->m_strDeviceName, u"/media/card.img");
  EXPECT_EQ(same.m_pDrive->m_nRecoveryMethod, 1u);
  EXPECT_EQ(same.m_pDrive->m_nDriveKind, 1u);
  EXPECT_EQ(same.m_pRoot->Name(), u"Root");
  EXPECT_EQ(same.m_pRoot->m_pFirstChild->Name(), u"FileType");

  // One byte changed in the middle of the medium, or a different size: another medium.
  for (auto change : {+[](std::vector<uint8_t>& b) { b[b.size() / 3] ^= 1; },
                      +[](std::vector<uint8_t>& b) { b.resize(b.size() + 512); }}) {
    std::vector<uint8_t> other = medium;
    change(other);
    s.m_shelf.m_media[u"/media/card.img"] = other;
    LoadedScan refused;
    const ScanInfoOutcome outcome = Load(s, refused);
    EXPECT_EQ(outcome.m_nStatus, ScanInfoStatus::WrongDrive);
    EXPECT_EQ(outcome.m_strMessage, "Please connect the appropriate drive whose recovery scan info you want to open.");
    // After a refusal no tree is handed out, although the scan file itself is whole.
    EXPECT_EQ(refused.m_pRoot, nullptr);
  }

  // The medium is gone; the same medium under another name serves when named.
  s.m_shelf.m_media.erase(u"/media/card.img");
  LoadedScan missing;
  EXPECT_EQ(Load(s, missing).m_nStatus, ScanInfoStatus::SourceUnavailable);
  s.m_shelf.m_media[u"/backup/card-copy.img"] = medium;
  LoadedScan moved;
  EXPECT_TRUE(Load(s, moved, u"/backup/card-copy.img").Ok());
}

// A volume is recognised by the serial in its boot sector alone. Comparing content, as for a
// physical drive, would refuse a volume as soon as a file on it is written.
TEST(ScanInfoLoad, VolumeKeepsItsBootSectorSerialWhileFilesChange) {
  std::vector<uint8_t> volume = RandomMedium(1 << 20, 2);
  StoreLE32(volume.data() + 0x43, 0xA1B2C3D4);  // FAT32 volume ID
  SavedScan s;
  SaveCardScan(s, 0, 2, volume);

  std::vector<uint8_t> written = volume;
  // Starts at 4096 to leave the boot sector alone and changes one byte in each of the other 255
  // blocks of 4096.
  for (size_t i = 4096; i < written.size(); i += 4096) written[i] ^= 0xFF;  // files written since
  s.m_shelf.m_media[u"/media/card.img"] = written;
  LoadedScan still;
  EXPECT_TRUE(Load(s, still).Ok());

  // One changed bit in the serial is enough to make it another volume, with all other bytes the
  // same as in the load that was accepted.
  StoreLE32(written.data() + 0x43, 0xA1B2C3D5);  // reformatted: a new volume
  s.m_shelf.m_media[u"/media/card.img"] = written;
  LoadedScan refused;
  EXPECT_EQ(Load(s, refused).m_nStatus, ScanInfoStatus::WrongDrive);
}

TEST(ScanInfoLoad, HeaderRulesAndFileProblems) {
  SavedScan s;
  SaveCardScan(s, 1, 0, RandomMedium(64 * 1024, 3));
  std::ifstream in(s.m_strPath, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // Closed before `rewrite` truncates the same file.
  in.close();
  auto rewrite = [&](const std::vector<uint8_t>& b) {
    std::ofstream(s.m_strPath, std::ios::binary | std::ios::trunc)
        .write((const char*)b.data(), std::streamsize(b.size()));
  };

  // A file-system byte above 4 is refused as another drive.
  const size_t n = std::string("/media/card.img").size();
  std::vector<uint8_t> fs5 = bytes;
  // The file-system byte follows 20 bytes, n + 2 of name and the 8-byte size, so it is at 30 + n,
  // here 45.
  fs5[30 + n] = 5;
  rewrite(fs5);
  LoadedScan out;
  EXPECT_EQ(Load(s, out).m_nStatus, ScanInfoStatus::WrongDrive);

  // A physical-drive scan where only volumes are listed.
  rewrite(bytes);
  CMediumFingerprint identity;
  ScanInfoLoadOptions volumesOnly;
  volumesOnly.m_pIdentity = &identity;
  volumesOnly.m_fnOpener = s.m_shelf.Opener();
  volumesOnly.m_bPhysicalDrivesListed = false;
  const ScanInfoOutcome physical = LoadScanInfo(s.m_strPath, volumesOnly, out);
  EXPECT_EQ(physical.m_nStatus, ScanInfoStatus::PhysicalNotListed);
  EXPECT_EQ(physical.m_strMessage, "This is a scan info of Physical Drive. Please open it from Lost Recovery.");

  // A stored serial number of length 0 accepts whatever medium is there.
  std::vector<uint8_t> noSerial(bytes.begin(), bytes.begin() + 31 + n);
  // Four bytes for the length 0 and two for the terminator, which is there even when the text is
  // empty.
  const std::vector<uint8_t> zero = {0, 0, 0, 0, 0, 0};
  noSerial.insert(noSerial.end(), zero.begin(), zero.end());
  // Only the length of this text counts: 28 characters. With n = 15 the old serial ends at 31 + 15
  // + 4 + 56 + 2 = 108, and the nodes and the extension block are taken over from there.
  const size_t serialEnd = 31 + n + 4 + 2 * std::string("KVFP1-10000-0123456789ABCDEF").size() + 2;
  noSerial.insert(noSerial.end(), bytes.begin() + serialEnd, bytes.end());
  rewrite(noSerial);
  // Another size and other content, which the check would refuse if a serial were stored.
  s.m_shelf.m_media[u"/media/card.img"] = RandomMedium(4096, 99);
  EXPECT_TRUE(Load(s, out).Ok());

  // Missing file, a folder, no serial number to save.
  s.m_strPath = TempPath("does-not-exist.kvi");
  EXPECT_EQ(Load(s, out).m_nStatus, ScanInfoStatus::CannotOpenFile);
  s.m_strPath = std::filesystem::path(TempPath("x")).parent_path().string();
  EXPECT_EQ(Load(s, out).m_nStatus, ScanInfoStatus::CannotOpenFile);

  auto drive = test::MakeMemoryDrive(std::vector<uint8_t>(4096, 1));
  drive->m_nDriveKind = 1;
  FixedIdentity none;
  // A physical drive is identified by this text, so without it the save has to stop.
  none.m_strSerial.clear();
  auto tree = CarvedTree();
  const std::string refusedPath = TempPath("refused.kvi");
  const ScanInfoOutcome noSerialSave = SaveScanInfo(refusedPath, *drive, *tree, none);
  EXPECT_EQ(noSerialSave.m_strMessage,
            "Failed to save the scan info because unable to determine the serial number of drive.");
  // The serial has to be settled before the file is created, or a refused save would leave a file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(refusedPath));
  const ScanInfoOutcome cannotCreate = SaveScanInfo(TempPath("no/such/folder.kvi"), *drive, *tree, identity);
  EXPECT_EQ(cannotCreate.m_nStatus, ScanInfoStatus::CannotCreateFile);
  // rfind with position 0 tests only the beginning of the message, so any text after the code is
  // left open.
  EXPECT_EQ(cannotCreate.m_strMessage.rfind("Failed to save Partition scan information. Errorcode =2", 0), 0u);
}

// Only an exact ".kvi" at the end counts as present. "scan.KVI" gets a second extension, because
// the two spellings are different names where the file system respects case.
TEST(ScanInfoSave, KviExtensionIsAppendedCaseSensitively) {
  EXPECT_EQ(WithScanInfoExtension("scan"), "scan.kvi");
  EXPECT_EQ(WithScanInfoExtension("scan.kvi"), "scan.kvi");
  EXPECT_EQ(WithScanInfoExtension("scan.KVI"), "scan.KVI.kvi");
}

}  // namespace
}  // namespace kovra
