// Parsing FAT folder entries: long names (also across clusters), 8.3 names, the sanity rules, and the
// "." / ".." test for the clusters of deleted folders.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bytes/Endian.h"
#include "core/bytes/Utf16.h"
#include "filesystems/fat/FatDirectory.h"

namespace kovra {
namespace {

using Entry = std::array<uint8_t, 32>;

// Builds one 32-byte short entry. `name11` is the raw on-disk form, blank-padded and without a
// dot, and must supply at least 11 bytes because they are copied unchecked. The cluster number is
// split, high half at 0x14 and low half at 0x1A, so cluster 40 gives 0 and 40.
Entry Short(const char* name11, uint8_t attr, uint32_t cluster, uint32_t size, uint8_t caseFlags = 0) {
  Entry e{};
  std::memcpy(e.data(), name11, 11);
  e[0x0B] = attr;
  e[0x0C] = caseFlags;
  StoreLE16(&e[0x10], 0x5A21);  // created
  StoreLE16(&e[0x12], 0x5A22);  // accessed
  StoreLE16(&e[0x14], uint16_t(cluster >> 16));
  StoreLE16(&e[0x1A], uint16_t(cluster));
  StoreLE32(&e[0x1C], size);
  return e;
}

// The long-name entries for `name` in on-disk order (last part first), for the short name `name11`.
std::vector<Entry> LongName(const std::u16string& name, const char* name11) {
  // The checksum ties these parts to one short entry; the case with another file's short entry
  // depends on it not matching.
  const uint8_t sum = FatShortNameChecksum(reinterpret_cast<const uint8_t*>(name11));
  // The 13 characters lie around the fields at 0x0B to 0x0D and 0x1A, hence the jumps from 9 to 14
  // and from 24 to 28.
  static constexpr size_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  // Rounds up: 17 characters need (17 + 12) / 13 = 2 entries, and 52 need exactly 4. An empty name
  // gives no entries.
  const size_t parts = (name.size() + 12) / 13;
  std::vector<Entry> out;
  for (size_t p = parts; p-- > 0;) {
    Entry e{};
    // Parts count from 1, and the highest, which comes first on disk, also carries 0x40. Four
    // parts are therefore numbered 0x44, 3, 2, 1.
    e[0] = uint8_t((p + 1) | (p + 1 == parts ? 0x40 : 0));
    e[0x0B] = 0x0F;
    e[0x0D] = sum;
    for (size_t i = 0; i < 13; ++i) {
      const size_t at = p * 13 + i;
      // One 0 ends the name and 0xFFFF fills the rest. With 17 characters the second part holds
      // indexes 13 to 16, the 0 at 17 and filler up to 25. A name that fills its last entry gets
      // neither.
      const uint16_t c = at < name.size() ? name[at] : at == name.size() ? 0 : 0xFFFF;
      StoreLE16(&e[kOffsets[i]], c);
    }
    out.push_back(e);
  }
  return out;
}

std::vector<uint8_t> Join(const std::vector<Entry>& entries) {
  std::vector<uint8_t> out;
  for (const Entry& e : entries) out.insert(out.end(), e.begin(), e.end());
  return out;
}

// A folder together with the state of its parse. The children point back at `m_folder` and are
// freed with this object, so pointers from `Children()` must not outlive it.
struct Parsed {
  FsNode m_folder;
  FatFolderParse m_parse;
  // The defaults describe a live folder with id 7 under parent 2; tests of deleted folders pass
  // `kFsFolder` alone.
  Parsed(uint32_t folderId = 7, uint8_t folderAttributes = 3) {
    m_folder.m_nId = folderId;
    m_folder.m_nParentId = 2;
    m_folder.m_nCreatedDate = 0x5A21;
    m_folder.m_nAttributes = folderAttributes;
    m_parse.m_nKind = 2;
    // Cluster numbers start at 2, so 1000 clusters make 1001 the last valid number. SanityRules
    // tests 1001 and 1002 against this.
    m_parse.m_nTotalClusters = 1000;
  }
  ~Parsed() { FreeFsChain(m_folder.m_pFirstChild); }
  // Each call stands for one cluster of the same folder. `m_parse` is kept between calls, which is
  // how a long name begun in one call can be finished in the next. A result of 0 means carry on, 1
  // means the folder ends here.
  int Parse(const std::vector<Entry>& entries) {
    const std::vector<uint8_t> bytes = Join(entries);
    return ParseFatDirectoryEntries(bytes.data(), bytes.size(), &m_folder, m_parse);
  }
  // Children in on-disk order (the parser puts each in front).
  std::vector<const FsNode*> Children() const {
    std::vector<const FsNode*> out;
    for (const FsNode* c = m_folder.m_pFirstChild; c; c = c->m_pNextSibling) out.insert(out.begin(), c);
    return out;
  }
};

TEST(FatDirectory, LongNameContinuingIntoTheNextClusterIsReadWhole) {
  // These 52 characters fill four entries exactly, so the name has no terminating 0 and its end
  // must come from the entry count.
  const std::u16string name = u"A long name that continues into the next cluster.jpg";
  std::vector<Entry> lfn = LongName(name, "ALONGN~1JPG");
  ASSERT_EQ(lfn.size(), 4u);
  Parsed p;
  EXPECT_EQ(p.Parse({lfn[0], lfn[1]}), 0);  // the first cluster ends inside the long name
  EXPECT_EQ(p.Parse({lfn[2], lfn[3], Short("ALONGN~1JPG", 0x20, 40, 5000)}), 0);
  ASSERT_EQ(p.Children().size(), 1u);
  EXPECT_EQ(p.Children()[0]->Name(), name);
  EXPECT_EQ(p.Children()[0]->m_nNameLength, name.size());
}

TEST(FatDirectory, NamesOfEntries) {
  struct Case {
    const char* m_pszWhat;
    std::vector<Entry> m_entries;
    std::u16string m_expected;
  };
  Entry deleted = Short("PHOTO   JPG", 0x20, 40, 100);
  // Deletion overwrites the first name byte, so that letter is lost and the parser puts X in its
  // place: PHOTO.JPG comes back as XHOTO.JPG.
  deleted[0] = 0xE5;
  std::vector<Entry> deletedLong = LongName(u"holiday photo.jpg", "HOLIDA~1JPG");
  // This wipes the part numbers and the 0x40 mark, leaving the order on disk to put the name
  // together. The short entry loses its first byte as well, so the stored checksum no longer
  // matches the bytes as they stand.
  for (Entry& e : deletedLong) e[0] = 0xE5;
  Entry deletedShort = Short("HOLIDA~1JPG", 0x20, 40, 100);
  deletedShort[0] = 0xE5;
  deletedLong.push_back(deletedShort);
  std::vector<Entry> mismatched = LongName(u"someone else.txt", "SOMEON~1TXT");
  mismatched.push_back(Short("OTHER   TXT", 0x20, 40, 100));
  Entry cp437 = Short("CAF\x82    TXT", 0x20, 40, 100);
  // The literal is split because B and C are hex digits and would otherwise be read as part of the
  // \x05 escape.
  Entry e5 = Short("\x05" "BC     TXT", 0x20, 40, 100);
  // In the flag cases 0x08 lowers the base name and 0x10 the extension, so 0x18 lowers both.
  const Case cases[] = {
      {"deleted 8.3 name", {deleted}, u"XHOTO.JPG"},
      {"deleted entry keeps its long name", deletedLong, u"holiday photo.jpg"},
      {"lower-case flags", {Short("README  TXT", 0x20, 40, 100, 0x18)}, u"readme.txt"},
      {"lower-case base only", {Short("README  TXT", 0x20, 40, 100, 0x08)}, u"readme.TXT"},
      {"no extension", {Short("MAKEFILE   ", 0x20, 40, 100)}, u"MAKEFILE"},
      {"code page 437", {cp437}, u"CAFé.TXT"},
      {"first byte 0x05 stands for 0xE5", {e5}, u"σBC.TXT"},
      {"long name of another short entry", mismatched, u"OTHER.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_pszWhat);
    Parsed p;
    p.Parse(c.m_entries);
    ASSERT_EQ(p.Children().size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(p.Children()[0]->Name()), Utf16ToUtf8(c.m_expected));
  }
}

TEST(FatDirectory, FieldsAndInUseBits) {
  Entry deletedFolder = Short("OLD        ", 0x10, 50, 0);
  deletedFolder[0] = 0xE5;
  Parsed p;
  // SUB is given a size of 999 to show that a folder's stored size is ignored and reported as 0.
  p.Parse({Short("A       TXT", 0x20, 40, 1234), Short("SUB        ", 0x10, 41, 999), deletedFolder});
  const auto c = p.Children();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0]->m_nAttributes, kFsInUse);
  EXPECT_EQ(c[0]->m_nSize, 1234u);
  EXPECT_EQ(c[0]->m_nId, 40u);
  EXPECT_EQ(c[0]->m_nParentId, 7u);
  EXPECT_EQ(c[0]->m_nCreatedDate, 0x5A21);
  // The record's modified date comes from offset 0x12, which `Short` fills as the access date.
  EXPECT_EQ(c[0]->m_nModifiedDate, 0x5A22);
  EXPECT_EQ(c[0]->m_pParent, &p.m_folder);
  EXPECT_EQ(c[1]->m_nAttributes, kFsInUse | kFsFolder);
  EXPECT_EQ(c[1]->m_nSize, 0u);
  EXPECT_EQ(c[2]->m_nAttributes, kFsFolder);

  // In a deleted folder every entry counts as deleted.
  Parsed inDeleted(7, kFsFolder);
  inDeleted.Parse({Short("A       TXT", 0x20, 40, 1234)});
  ASSERT_EQ(inDeleted.Children().size(), 1u);
  EXPECT_EQ(inDeleted.Children()[0]->m_nAttributes, 0);
}

TEST(FatDirectory, SanityRules) {
  Parsed p;
  const int r = p.Parse({
      Short("LABEL      ", 0x08, 0, 0),             // volume label
      Short("EMPTY   TXT", 0x20, 0, 0),             // size 0: no cluster
      Short("ROOT    TXT", 0x20, 2, 10),            // the FAT32 root's cluster
      Short("PAST    TXT", 0x20, 1002, 10),         // beyond the last cluster
      Short("LAST    TXT", 0x20, 1001, 10),         // the last cluster
      Short("SELF       ", 0x10, 7, 0),             // the folder itself
      Short("CASE    TXT", 0x20, 40, 10, 0x04),     // unknown case flags
      Short("RDONLY     ", 0x31, 42, 0),            // read-only, archived folder
      Short("HIDDEN  SYS", 0x27, 43, 10),
      Short("GARBAGE    ", 0x48, 44, 10),           // ends the folder
      Short("AFTER   TXT", 0x20, 45, 10),
  });
  // The 1 comes from GARBAGE, whose attributes end the folder, so AFTER is not listed although it
  // is valid by itself. The entries refused earlier are merely skipped.
  EXPECT_EQ(r, 1);
  std::vector<std::u16string> names;
  for (const FsNode* c : p.Children()) names.emplace_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"LAST.TXT", u"RDONLY", u"HIDDEN.SYS"}));
}

TEST(FatDirectory, DotEntriesOfADeletedFolderDecideWhetherItIsRead) {
  auto dots = [](uint32_t self, uint32_t parent) {
    return std::vector<Entry>{Short(".          ", 0x10, self, 0), Short("..         ", 0x10, parent, 0),
                              Short("CHILD   TXT", 0x20, 60, 10)};
  };
  {
    Parsed deleted(7, kFsFolder);
    // ".." names 9 while the folder's parent is 2, so parsing stops before CHILD is added.
    EXPECT_EQ(deleted.Parse(dots(7, 9)), 1) << "the clusters belong to another folder now";
    EXPECT_TRUE(deleted.Children().empty());
  }
  {
    Parsed deleted(7, kFsFolder);
    // The 0 is taken as 2, which equals the parent id set in `Parsed`, so the folder is accepted.
    EXPECT_EQ(deleted.Parse(dots(7, 0)), 0) << "\"..\" of 0 means the root, id 2 on FAT32";
    ASSERT_EQ(deleted.Children().size(), 1u);
    EXPECT_EQ(deleted.Children()[0]->m_nAttributes, 0);
  }
  {
    Parsed live(7, kFsInUse | kFsFolder);
    EXPECT_EQ(live.Parse(dots(7, 9)), 0) << "a live folder is read whatever its dot entries say";
    // One child out of three entries: the dot entries are not listed themselves.
    EXPECT_EQ(live.Children().size(), 1u);
  }
}

}  // namespace
}  // namespace kovra
