// File records: fix-ups, the damage that makes a record unusable, and what the scan takes from a record
// (names, parent, size, folders, metadata files, attribute lists).
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "filesystems/ntfs/NtfsFileRecord.h"
#include "filesystems/ntfs/NtfsRecord.h"
#include "filesystems/ntfs/NtfsRunList.h"
#include "filesystems/ntfs/NtfsStream.h"
#include "tests/filesystems/NtfsTestSupport.h"

namespace kovra {
namespace {

using test::FileName;
using test::NtfsRecordBuilder;
using test::StandardInfo;

std::vector<uint8_t> Bytes(size_t n, uint8_t fill) { return std::vector<uint8_t>(n, fill); }

// Clusters of 4096 zero bytes.
class ZeroClusters : public IClusterReader {
 public:
  // Ignores the cluster number, so runs that damage has pointed anywhere still read successfully.
  // The 4096 must match the cluster size the tests pass to CopyNtfsStream.
  bool ReadClusters(uint64_t, uint64_t count, uint8_t* out) override {
    std::fill(out, out + count * 4096, 0);
    return true;
  }
};

// A file with a resident data value long enough to cross the first 512-byte block.
std::vector<uint8_t> SampleRecord() {
  // The 0xAB data covers offsets 510 and 511, the last word of the first block. That is the word
  // the update sequence replaces on disk, so the tests can watch it change.
  return NtfsRecordBuilder()
      .Resident(0x10, StandardInfo())
      .Resident(0x30, FileName(5, u"photo.jpg"))
      .Resident(0x80, Bytes(600, 0xAB))
      .Build(42);
}

// ValidateFileRecord does two jobs: it checks the record and puts the saved words back in place.
// ListAttributes is therefore called only after it.
TEST(NtfsRecord, FixupsRestoreTheWordsAtBlockEnds) {
  std::vector<uint8_t> r = SampleRecord();
  EXPECT_EQ(LoadLE16(&r[510]), 0x0007);  // the update sequence number stands in for the data
  ASSERT_TRUE(ValidateFileRecord(r.data(), uint32_t(r.size())));
  EXPECT_EQ(LoadLE16(&r[510]), 0xABAB);  // the data is back

  const auto attributes = ListAttributes(ByteView(r.data(), r.size()));
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[2].m_nType, 0x80u);
  // A value of the full 600 bytes shows that the attribute is read across the block boundary.
  EXPECT_EQ(attributes[2].m_value.size(), 600u);
  EXPECT_EQ(attributes[2].m_value.data()[600 - 1], 0xAB);
}

TEST(NtfsRecord, DamagedRecordsAreRejected) {
  // Each case spoils one thing in an otherwise valid record, so a refusal can be put down to that
  // one change.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // The word at 0x14 holds the offset of the first attribute, so the attribute cases patch
  // relative to it and do not depend on the header size. Values are chosen to break one rule only:
  // 0x7F8 is a multiple of 8, so that length fails for its reach and not its alignment. In the
  // torn write, 0x0007 at the block end becomes 0x0006 and no longer matches the sequence number.
  const Case cases[] = {
      {"signature", [](auto& r) { r[0] = 'B'; }},
      {"update sequence offset", [](auto& r) { StoreLE16(&r[0x04], 0x28); }},
      {"update sequence count", [](auto& r) { StoreLE16(&r[0x06], 2); }},
      {"bytes in use past the record", [](auto& r) { StoreLE32(&r[0x18], 1032); }},
      {"bytes allocated", [](auto& r) { StoreLE32(&r[0x1C], 2048); }},
      {"torn write: block end without the sequence number", [](auto& r) { r[510] ^= 1; }},
      {"first attribute inside the update sequence", [](auto& r) { StoreLE16(&r[0x14], 0x30); }},
      {"attribute length 0", [](auto& r) { StoreLE32(&r[LoadLE16(&r[0x14]) + 4], 0); }},
      {"attribute past bytes in use", [](auto& r) { StoreLE32(&r[LoadLE16(&r[0x14]) + 4], 0x7F8); }},
      {"unknown attribute type", [](auto& r) { StoreLE32(&r[LoadLE16(&r[0x14])], 0x55); }},
      {"non-resident flag 2", [](auto& r) { r[LoadLE16(&r[0x14]) + 8] = 2; }},
      {"resident value past its attribute", [](auto& r) { StoreLE32(&r[LoadLE16(&r[0x14]) + 0x10], 0x400); }},
      {"no end marker inside bytes in use", [](auto& r) { StoreLE32(&r[0x18], LoadLE32(&r[0x18]) - 8); }},
  };
  // A fresh record for each case keeps the damage from adding up, and EXPECT lets the remaining
  // cases run after a failure.
  for (const Case& c : cases) {
    std::vector<uint8_t> r = SampleRecord();
    c.damage(r);
    EXPECT_FALSE(ValidateFileRecord(r.data(), uint32_t(r.size()))) << c.name;
  }
  // A non-resident $STANDARD_INFORMATION is refused.
  std::vector<uint8_t> r = NtfsRecordBuilder().NonResident(0x10, {0x11, 0x01, 0x10, 0x00}, 0, 0, 100).Build(1);
  EXPECT_FALSE(ValidateFileRecord(r.data(), uint32_t(r.size())));
}

TEST(NtfsRecord, FixupsWorkForLargerRecords) {
  // A 4096-byte record has eight 512-byte blocks. Offset 1534 is 3 * 512 - 2, the last word of the
  // third block, so more than the first fix-up is checked.
  std::vector<uint8_t> r = NtfsRecordBuilder(4096).Resident(0x10, StandardInfo()).Resident(0x80, Bytes(3000, 0x5A)).Build(7);
  ASSERT_TRUE(ValidateFileRecord(r.data(), 4096));
  EXPECT_EQ(LoadLE16(&r[1534]), 0x5A5A);
}

// Works on a copy because validation rewrites the record in place. No record source is passed, so
// only attributes inside the record itself can be found. The result of ParseFileRecord goes to
// `keep`: 1 when the record is to be listed, 0 when not.
NtfsFileInfo Parse(const std::vector<uint8_t>& built, int* keep = nullptr, uint64_t number = 40) {
  std::vector<uint8_t> r = built;
  EXPECT_TRUE(ValidateFileRecord(r.data(), uint32_t(r.size())));
  NtfsFileInfo info;
  const int k = ParseFileRecord(ByteView(r.data(), r.size()), number, nullptr, info);
  if (keep) *keep = k;
  return info;
}

// Flags of 0 mark the record as no longer in use, yet it must still be listed with its details.
// The parent reference 0x0003000000000123 holds sequence number 3 in its top 16 bits and record
// 0x123 in the lower 48; only the record number may end up in m_nParentId.
TEST(NtfsRecord, DeletedFileKeepsNameParentSizeAndDates) {
  // 2023-06-15 12:00 UTC and 2024-02-29 as FILETIMEs.
  const uint64_t created = 133313040000000000ull;
  const uint64_t modified = 133536672000000000ull;
  int keep = 0;
  const NtfsFileInfo info = Parse(NtfsRecordBuilder()
                                      .Resident(0x10, StandardInfo(created, modified))
                                      .Resident(0x30, FileName(0x0003000000000123ull, u"IMG_0001.JPG"))
                                      .NonResident(0x80, {0x11, 0x05, 0x20, 0x00}, 0, 4, 18000)
                                      .Build(40, /*flags=*/0),
                                  &keep);
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(info.m_nFlags, 0);
  EXPECT_EQ(info.m_strName, u"IMG_0001.JPG");
  EXPECT_EQ(info.m_nParentId, 0x123u);
  // The exact byte size is taken, not the allocation: the run covers 5 clusters, 20480 bytes at
  // 4096 each.
  EXPECT_EQ(info.m_nSize, 18000u);
  // A DOS date packs the years since 1980, the month and the day: 43 * 512 + 6 * 32 + 15 = 22223.
  EXPECT_EQ(info.m_nCreatedDate, uint16_t(((2023 - 1980) << 9) | (6 << 5) | 15));
  EXPECT_EQ(info.m_nModifiedDate, uint16_t(((2024 - 1980) << 9) | (2 << 5) | 29));
}

// The last argument of FileName is the name space, 2 for DOS and 1 for Win32. The alias comes
// first in the record, so simply taking the first name would fail here.
TEST(NtfsRecord, TheLongNameWinsOverTheDosAlias) {
  const NtfsFileInfo info = Parse(NtfsRecordBuilder()
                                      .Resident(0x10, StandardInfo())
                                      .Resident(0x30, FileName(5, u"SUMMER~1.JPG", 2))
                                      .Resident(0x30, FileName(5, u"Summer holiday.jpg", 1))
                                      .Resident(0x80, Bytes(10, 1))
                                      .Build(40));
  EXPECT_EQ(info.m_strName, u"Summer holiday.jpg");

  // Only a DOS name: no name is chosen (the scan then names it after its record).
  int keep = 0;
  const NtfsFileInfo dosOnly = Parse(NtfsRecordBuilder()
                                         .Resident(0x10, StandardInfo())
                                         .Resident(0x30, FileName(5, u"SUMMER~1.JPG", 2))
                                         .Resident(0x80, Bytes(10, 1))
                                         .Build(40),
                                     &keep);
  // A missing long name does not drop the record: it is still listed and its size is still read.
  EXPECT_FALSE(dosOnly.m_bHasName);
  EXPECT_EQ(keep, 1);
  EXPECT_EQ(dosOnly.m_nSize, 10u);
}

// Flags of 3 mean in use and a folder. A leading $ alone does not hide a record: $MFT and $Bitmap
// are dropped, while $Extend is kept. Contradictory records, such as a folder with unnamed data or
// a plain file with an index root and no data, are dropped as well.
TEST(NtfsRecord, WhichRecordsAreListed) {
  struct Case {
    const char* name;
    std::vector<uint8_t> record;
    // Handed to ParseFileRecord separately from the record's bytes, so it has to agree with the
    // number given to Build.
    uint64_t number;
    int keep;
  };
  const Case cases[] = {
      {"metadata file $MFT",
       NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x30, FileName(5, u"$MFT")).Resident(0x80, Bytes(8, 0)).Build(0),
       0, 0},
      {"metadata file $Bitmap",
       NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x30, FileName(5, u"$Bitmap")).Resident(0x80, Bytes(8, 0)).Build(6),
       6, 0},
      {"the root folder names itself as parent",
       NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x30, FileName(5, u"root")).Resident(0x90, Bytes(0x30, 0)).Build(5, 3),
       5, 0},
      {"a folder with unnamed data",
       NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x30, FileName(5, u"odd")).Resident(0x80, Bytes(8, 0)).Build(50, 3),
       50, 0},
      {"a file with an index root and no data",
       NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x30, FileName(11, u"$ObjId")).Resident(0x90, Bytes(0x30, 0), u"$O").Build(25),
       25, 0},
      {"a folder", NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x30, FileName(5, u"Photos")).Resident(0x90, Bytes(0x30, 0), u"$I30").Build(64, 3),
       64, 1},
      {"a system file not in the list ($Extend)",
       NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x30, FileName(5, u"$Extend")).Resident(0x90, Bytes(0x30, 0), u"$I30").Build(11, 3),
       11, 1},
      {"named data only (an alternate stream) counts as no data",
       NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x30, FileName(5, u"a.txt")).Resident(0x80, Bytes(8, 0), u"Zone").Build(70),
       70, 1},
  };
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so a result that was never stored cannot pass.
    int keep = -1;
    const NtfsFileInfo info = Parse(c.record, &keep, c.number);
    EXPECT_EQ(keep, c.keep) << c.name;
    // rfind with position 0 tests for a prefix, so this check runs for the alternate stream case
    // alone. Renaming that case would silently switch it off.
    if (std::string(c.name).rfind("named data", 0) == 0) {
      EXPECT_FALSE(info.m_bHasData);
    }
  }
}

TEST(NtfsRecord, FolderIdComesFromTheFirstEntryOfItsIndexRoot) {
  // Records without their own number (older format) take a folder's id from its index: the first entry's
  // key names the folder as its parent.
  const std::vector<uint8_t> key = FileName(77, u"child.txt");
  // An index entry is a 16-byte header plus its key, rounded up to 8 bytes. A key of 84 bytes, for
  // example, gives (16 + 84 + 7) & ~7 = 104.
  const uint32_t entryLength = uint32_t((0x10 + key.size() + 7) & ~size_t(7));
  // The value is built from a 0x10-byte root header, a 0x10-byte index header, the entry at 0x20
  // and a 0x10-byte end entry.
  std::vector<uint8_t> root(0x20 + entryLength + 0x10, 0);
  StoreLE32(&root[0x00], 0x30);
  // This offset and the two sizes after it count from the index header at 0x10, not from the start
  // of the value. The first entry is therefore at 0x10 + 0x10 = 0x20.
  StoreLE32(&root[0x10], 0x10);
  StoreLE32(&root[0x14], 0x10 + entryLength + 0x10);
  StoreLE32(&root[0x18], 0x10 + entryLength + 0x10);
  StoreLE16(&root[0x20 + 8], uint16_t(entryLength));
  StoreLE16(&root[0x20 + 10], uint16_t(key.size()));
  // The key follows the entry's own 0x10-byte header, hence 0x30.
  std::copy(key.begin(), key.end(), root.begin() + 0x30);
  StoreLE16(&root[0x20 + entryLength + 8], 0x10);
  StoreLE16(&root[0x20 + entryLength + 12], 0x2);  // the last-entry marker
  const NtfsFileInfo info = Parse(NtfsRecordBuilder()
                                      .Resident(0x10, StandardInfo())
                                      .Resident(0x30, FileName(5, u"Folder"))
                                      .Resident(0x90, root, u"$I30")
                                      .Build(77, 3));
  // The folder's own parent is 5 and Parse passes 40 as the record number, so neither can be
  // mistaken for the 77 in the key.
  EXPECT_EQ(info.m_nIndexRootId, 77u);

  // An index holding only the end marker names nobody.
  std::vector<uint8_t> empty(0x30, 0);
  StoreLE32(&empty[0x00], 0x30);
  StoreLE32(&empty[0x10], 0x10);
  // Both sizes cover just the index header and the end entry, 0x10 + 0x10.
  StoreLE32(&empty[0x14], 0x20);
  StoreLE32(&empty[0x18], 0x20);
  StoreLE16(&empty[0x20 + 12], 0x2);
  EXPECT_EQ(Parse(NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x30, FileName(5, u"Empty")).Resident(0x90, empty, u"$I30").Build(78, 3))
                .m_nIndexRootId,
            0u);
}

// Serves extension records from memory.
class MemorySource : public INtfsRecordSource {
 public:
  std::map<uint64_t, std::vector<uint8_t>> m_records;
  // Counts failed lookups too, so a test sees each attempt to fetch a record.
  int m_nFetches = 0;
  bool FetchRecord(uint64_t number, std::vector<uint8_t>& record) override {
    ++m_nFetches;
    auto it = m_records.find(number);
    if (it == m_records.end()) return false;
    // Validation rewrites the caller's copy. The stored record keeps its on-disk form and can be
    // fetched again.
    record = it->second;
    return ValidateFileRecord(record.data(), uint32_t(record.size()));
  }
  // Refuses non-resident values, so an attribute list used with this source has to be resident.
  bool ReadNonResidentValue(const NtfsAttribute&, uint64_t, std::vector<uint8_t>&) override { return false; }
};

// One attribute-list entry.
std::vector<uint8_t> ListEntry(uint32_t type, uint64_t record, uint16_t id, uint64_t startVcn = 0) {
  // The fixed part of an entry is 0x1A bytes, padded here to 0x20. The attribute is unnamed: its
  // name length stays 0 and only the name offset at byte 7 is set.
  std::vector<uint8_t> e(0x20, 0);
  StoreLE32(&e[0], type);
  StoreLE16(&e[4], 0x20);
  e[7] = 0x1A;
  StoreLE64(&e[8], startVcn);
  // A file reference: the record number in the low 48 bits and sequence number 1 in the top 16.
  StoreLE64(&e[0x10], record | (uint64_t(1) << 48));
  StoreLE16(&e[0x18], id);
  return e;
}

// The base record holds neither a name nor data, only a list pointing to records 101 and 102. Both
// of those name record 100 as their base, which is what lets their attributes count as part of
// this file.
TEST(NtfsRecord, NameAndSizeAreFoundThroughTheAttributeList) {
  std::vector<uint8_t> list;
  for (const auto& e : {ListEntry(0x10, 100, 0), ListEntry(0x20, 100, 1), ListEntry(0x30, 101, 0),
                        ListEntry(0x80, 102, 0), ListEntry(0x80, 101, 1) /* the same record again */}) {
    list.insert(list.end(), e.begin(), e.end());
  }
  MemorySource source;
  source.m_records[101] = NtfsRecordBuilder()
                              .Resident(0x30, FileName(5, u"VACATI~1.MP4", 2))
                              .Resident(0x30, FileName(5, u"vacation movie.mp4", 1))
                              .Build(101, 1, 100 | (uint64_t(1) << 48));
  source.m_records[102] =
      NtfsRecordBuilder().NonResident(0x80, {0x11, 0x40, 0x10, 0x00}, 0, 63, 250000).Build(102, 1, 100 | (uint64_t(1) << 48));

  std::vector<uint8_t> base =
      NtfsRecordBuilder().Resident(0x10, StandardInfo()).Resident(0x20, list).Build(100);
  ASSERT_TRUE(ValidateFileRecord(base.data(), uint32_t(base.size())));
  NtfsFileInfo info;
  EXPECT_EQ(ParseFileRecord(ByteView(base.data(), base.size()), 100, &source, info), 1);
  EXPECT_EQ(info.m_strName, u"vacation movie.mp4");
  EXPECT_EQ(info.m_nSize, 250000u);
  EXPECT_EQ(source.m_nFetches, 2);  // each record once; the base record is not fetched again

  // An extension record reused by another file (its base reference changed) is not taken.
  source.m_records[101] = NtfsRecordBuilder().Resident(0x30, FileName(5, u"stranger.txt", 1)).Build(101, 1, 555);
  // `info` still holds the name from the first parse, so this also shows that a parse does not
  // carry old results over. Losing record 101 costs only the name; the size still comes from
  // record 102.
  EXPECT_EQ(ParseFileRecord(ByteView(base.data(), base.size()), 100, &source, info), 1);
  EXPECT_FALSE(info.m_bHasName);
  EXPECT_EQ(info.m_nSize, 250000u);
}

TEST(NtfsRecord, AttributeListEntriesAreBounded) {
  // Entries of length 0, or running past the value, end the list without reading past it.
  std::vector<uint8_t> list = ListEntry(0x30, 9, 0);
  std::vector<uint8_t> zero = ListEntry(0x80, 9, 1);
  StoreLE16(&zero[4], 0);
  list.insert(list.end(), zero.begin(), zero.end());
  // The entry before the bad one is kept.
  EXPECT_EQ(ParseAttributeList(ByteView(list.data(), list.size())).size(), 1u);
  std::vector<uint8_t> longEntry = ListEntry(0x30, 9, 0);
  // Claims 40 bytes where the value has 32.
  StoreLE16(&longEntry[4], 0x28);
  EXPECT_TRUE(ParseAttributeList(ByteView(longEntry.data(), longEntry.size())).empty());
}

TEST(NtfsRecord, FileTimesBecomeDosDates) {
  EXPECT_EQ(FileTimeToDosDate(0), 0);                          // 1601: before DOS dates
  // Year 0, month 1, day 1: (1 << 5) | 1 = 0x21, the earliest date the format can hold.
  EXPECT_EQ(FileTimeToDosDate(119600064000000000ull), 0x21);   // 1980-01-01
  EXPECT_EQ(FileTimeToDosDate(133313040000000000ull), uint16_t((43 << 9) | (6 << 5) | 15));
}

// Every byte of a valid record changed in turn: the parsers accept or refuse, never read outside the
// record, and a copy of whatever data survives stays within the file's size.
TEST(NtfsRecord, EverySingleByteDamageIsHandled) {
  // Reads always succeed with this reader, so the byte count checked below depends only on the
  // stream.
  ZeroClusters zeros;
  std::vector<uint8_t> list = ListEntry(0x30, 100, 0);
  // The pairs describe 4 clusters at 16, 2 sparse ones and 3 at 16 + 5 = 21. That makes 9 clusters
  // for VCNs 0 to 8, and the 30000 bytes fit in their 36864. The compression flag is set with
  // units of 2^4 = 16 clusters, so one record takes the sparse, relative and compressed paths.
  const std::vector<uint8_t> original = NtfsRecordBuilder()
                                            .Resident(0x10, StandardInfo())
                                            .Resident(0x20, list)
                                            .Resident(0x30, FileName(5, u"name.bin"))
                                            .NonResident(0x80, {0x21, 0x04, 0x10, 0x00, 0x01, 0x02, 0x11, 0x03, 0x05, 0x00}, 0, 8, 30000,
                                                         /*flags=*/1, /*compressionUnit=*/4)
                                            .Build(100);
  MemorySource source;
  // The attribute list refers to record 100 itself, so a damaged record that still gets followed
  // there meets an intact one.
  source.m_records[100] = original;
  for (size_t offset = 0; offset < original.size(); ++offset) {
    // Tries all bits clear, all bits set and a single flipped bit at each offset.
    for (const uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(original[offset] ^ 0x40)}) {
      std::vector<uint8_t> r = original;
      r[offset] = value;
      // Refusal is a valid outcome. The steps below run only on damage that validation lets
      // through.
      if (!ValidateFileRecord(r.data(), uint32_t(r.size()))) continue;
      const ByteView view(r.data(), r.size());
      NtfsFileInfo info;
      ParseFileRecord(view, 100, &source, info);
      NtfsAttributeSet set;
      CollectAttributes(view, 100, &source, set);
      NtfsStream stream;
      // The second argument is the volume's size in clusters; it merely happens to equal the
      // cluster size used below.
      if (!BuildDataStream(set, 4096, stream)) continue;
      uint64_t written = 0;
      // Damage to the size field can claim an enormous file, so the copy is held to 1 MiB to keep
      // the loop short.
      const uint64_t size = std::min<uint64_t>(stream.m_nDataSize, 1u << 20);
      CopyNtfsStream(stream, 4096, size, zeros, [&written](const uint8_t*, size_t n) { written += n; return true; }, nullptr);
      // Never more than the stream holds.
      const uint64_t held = stream.m_bResident ? stream.m_value.size() : RunListClusters(stream.m_runs) * 4096;
      // The copy has to deliver exactly the smaller of the two amounts: stopping short fails just
      // as running over does.
      EXPECT_EQ(written, std::min(size, held)) << "offset " << offset;
    }
  }
}

// A record claiming far more data than the volume holds (the size and the runs both damaged): the copy
// stops where the volume would, and says the file is incomplete.
TEST(NtfsRecord, ClaimedDataBeyondTheVolumeIsCutAtItsSize) {
  // At 4096 bytes per cluster the volume is 1 MiB, far below what the cases claim.
  constexpr uint64_t kVolumeClusters = 256;
  struct Case {
    const char* name;
    std::vector<uint8_t> pairs;
    uint64_t lastVcn;
    uint16_t flags;
    uint16_t compressionUnit;
    uint64_t expectedBytes;
  };
  // The run header 0x06 means six length bytes and no offset bytes, which makes the run sparse.
  // The bytes 0, 0, 0, 0, 0, 1 read in little-endian order give 2^40 clusters. The compressed
  // limit works out at 16 * 256 * 4096 = 16777216 bytes.
  const Case cases[] = {
      // 2^40 sparse clusters.
      {"sparse", {0x06, 0, 0, 0, 0, 0, 1, 0x00}, (uint64_t(1) << 40) - 1, 0, 0, kVolumeClusters * 4096},
      // Two real clusters, then an extent span of 2^40 clusters with nothing recorded for it.
      {"unknown span", {0x11, 0x02, 0x10, 0x00}, (uint64_t(1) << 40) - 1, 0, 0, kVolumeClusters * 4096},
      // Compressed: a unit of 16 clusters may shrink to one, so sixteen times the volume.
      {"compressed", {0x06, 0, 0, 0, 0, 0, 1, 0x00}, (uint64_t(1) << 40) - 1, 1, 4, 16 * kVolumeClusters * 4096},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, which matters because a failed ASSERT ends the whole
    // test and not just this case.
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> r = NtfsRecordBuilder()
                                 .Resident(0x10, StandardInfo())
                                 .Resident(0x30, FileName(5, u"huge.bin"))
                                 .NonResident(0x80, c.pairs, 0, c.lastVcn, UINT64_MAX, c.flags, c.compressionUnit)
                                 .Build(60);
    ASSERT_TRUE(ValidateFileRecord(r.data(), uint32_t(r.size())));
    NtfsAttributeSet set;
    CollectAttributes(ByteView(r.data(), r.size()), 60, nullptr, set);
    NtfsStream stream;
    ASSERT_TRUE(BuildDataStream(set, kVolumeClusters, stream));
    // The cut is already known when the stream is built, before any cluster is read.
    EXPECT_FALSE(stream.m_bComplete);
    ZeroClusters zeros;
    uint64_t written = 0;
    // With no limit from the caller, the only thing that can stop the copy is the stream's own
    // cut. The result 0 reports an incomplete file even though no read or write failed.
    EXPECT_EQ(CopyNtfsStream(stream, 4096, UINT64_MAX, zeros,
                             [&written](const uint8_t*, size_t n) {
                               written += n;
                               return true;
                             },
                             nullptr),
              0);
    EXPECT_EQ(written, c.expectedBytes);
  }
}

}  // namespace
}  // namespace kovra
