/*
 * Builds ZIP archives byte by byte and checks that CZipScanner finds their exact length and picks
 * the right extension. A test describes its entries in an Archive, Build turns them into local
 * headers with data, a central directory and an end record, and the scanner is run on the result.
 * The failure tests start from the same builder, then break single fields, cut the archive short,
 * cancel the run or let reads fail. CRC fields are zero throughout, in the archives expected to
 * pass as well.
 */
#include <gtest/gtest.h>

#include "scanners/docs/ZipScanner.h"
#include "tests/scanners/docs/DocsTestSupport.h"

namespace kovra::test {
namespace {

// The form of the record behind an entry's data: 16 bytes when signed, 12 when unsigned, 24 when
// signed with 64-bit sizes, and nothing for kNone.
enum class Descriptor { kNone, kSigned, kUnsigned, kSigned64 };

// The tests fill this and Archive by position, so reordering members would shift the values in
// their case tables.
struct Entry {
  std::string m_strName;
  std::string m_strData;
  Descriptor m_descriptor = Descriptor::kNone;
  bool m_bZip64 = false;  // sizes 0xFFFFFFFF in the local header, the real ones in a ZIP64 extra field
  std::string m_strComment;  // central directory file comment
};

struct Archive {
  std::vector<Entry> m_entries;
  std::string m_strComment;
  bool m_bZip64End = false;  // ZIP64 end record and locator before the end record

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> z;
    std::vector<uint32_t> offsets;
    for (const auto& e : m_entries) {
      offsets.push_back(uint32_t(z.size()));
      // With a descriptor the local header sets flag bit 3 and states both sizes as 0, so the
      // header alone does not tell where the data ends.
      const bool dd = e.m_descriptor != Descriptor::kNone;
      const uint32_t size = uint32_t(e.m_strData.size());
      Append(z, "PK\x03\x04");
      AppendLE16(z, 20);
      AppendLE16(z, dd ? 8 : 0);
      AppendLE16(z, 0);   // stored
      AppendLE32(z, 0);   // time, date
      AppendLE32(z, 0);   // CRC
      AppendLE32(z, dd ? 0 : e.m_bZip64 ? 0xFFFFFFFF : size);
      AppendLE32(z, dd ? 0 : e.m_bZip64 ? 0xFFFFFFFF : size);
      AppendLE16(z, uint16_t(e.m_strName.size()));
      // The extra field is a 2-byte id, a 2-byte length of 16 and two 8-byte sizes, 20 bytes
      // together.
      AppendLE16(z, e.m_bZip64 ? 20 : 0);
      Append(z, e.m_strName);
      if (e.m_bZip64) {
        AppendLE16(z, 1);
        AppendLE16(z, 16);
        AppendLE64(z, size);
        AppendLE64(z, size);
      }
      Append(z, e.m_strData);
      if (e.m_descriptor == Descriptor::kSigned || e.m_descriptor == Descriptor::kSigned64) Append(z, "PK\x07\x08");
      if (dd) AppendLE32(z, 0);  // CRC
      if (e.m_descriptor == Descriptor::kSigned64) {
        AppendLE64(z, size);
        AppendLE64(z, size);
      } else if (dd) {
        AppendLE32(z, size);
        AppendLE32(z, size);
      }
    }
    const uint32_t cdStart = uint32_t(z.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const auto& e = m_entries[i];
      Append(z, "PK\x01\x02");
      AppendLE16(z, 20);
      AppendLE16(z, 20);
      z.resize(z.size() + 12, 0);  // flags, method, time, date, CRC
      // The real sizes go here for all entries, including those whose local header holds 0 or
      // 0xFFFFFFFF.
      AppendLE32(z, uint32_t(e.m_strData.size()));
      AppendLE32(z, uint32_t(e.m_strData.size()));
      AppendLE16(z, uint16_t(e.m_strName.size()));
      AppendLE16(z, 0);
      AppendLE16(z, uint16_t(e.m_strComment.size()));
      z.resize(z.size() + 8, 0);  // disk, attributes
      AppendLE32(z, offsets[i]);
      Append(z, e.m_strName);
      Append(z, e.m_strComment);
    }
    // Taken before the ZIP64 records are added, so it covers the directory entries alone.
    const uint32_t cdSize = uint32_t(z.size()) - cdStart;
    if (m_bZip64End) {
      const uint64_t at = z.size();
      Append(z, "PK\x06\x06");
      // 44 counts the bytes after this field, which makes the record 56 bytes long. The 20-byte
      // locator behind it points back to `at`.
      AppendLE64(z, 44);
      z.resize(z.size() + 44, 0);
      Append(z, "PK\x06\x07");
      AppendLE32(z, 0);
      AppendLE64(z, at);
      AppendLE32(z, 1);
    }
    Append(z, "PK\x05\x06");
    AppendLE32(z, 0);
    AppendLE16(z, uint16_t(m_entries.size()));
    AppendLE16(z, uint16_t(m_entries.size()));
    AppendLE32(z, cdSize);
    AppendLE32(z, cdStart);
    AppendLE16(z, uint16_t(m_strComment.size()));
    Append(z, m_strComment);
    return z;
  }
};

// The first two names mark an Office package and `third` tells which kind: a part below word/, xl/
// or ppt/ there leads to docx, xlsx or pptx, while docProps/app.xml leaves the result at zip.
Archive Office(const std::string& third) {
  return {{{"[Content_Types].xml", "<Types/>"}, {"_rels/.rels", "<Relationships/>"}, {third, "<R/>"},
           {"docProps/app.xml", "<Properties/>"}}};
}

TEST(ZipScanner, ArchiveEndsWithItsEndRecordAndComment) {
  struct Case {
    const char* m_pszWhat;
    Archive m_archive;
    const char* m_pszExtension;  // nullptr: rejected
  };
  // A mimetype entry counts when it comes first and its data matches in full: the text-template
  // type begins with the whole odt type and still gives zip.
  const Case cases[] = {
      {"one stored entry (118 bytes)", {{{"a.txt", "0123456789"}}}, "zip"},
      {"with an archive comment", {{{"a.txt", "0123456789"}}, "twelve bytes"}, "zip"},
      {"a file comment in the central directory", {{{"a.txt", "x", Descriptor::kNone, false, "note"}, {"b", "y"}}}, "zip"},
      {"an image package", {{{"0.IIQ", "raw data"}, {"manifest.xml", "<m/>"}}}, "eip"},
      {"a Word document", Office("word/_rels/document.xml.rels"), "docx"},
      {"an Excel workbook", Office("xl/_rels/workbook.xml.rels"), "xlsx"},
      {"a PowerPoint presentation", Office("ppt/slides/_rels/slide1.xml.rels"), "pptx"},
      {"Office parts in another order, named by the main part", Office("ppt/presentation.xml"), "pptx"},
      {"Office parts in another order, no main part", Office("docProps/app.xml"), "zip"},
      {"first name a leading part of [Content_Types].xml",
       {{{"[Content", "x"}, {"_rels/.rels", "y"}, {"word/_rels/document.xml.rels", "z"}}}, "docx"},
      {"[Content_Types].xml without _rels/.rels", {{{"[Content_Types].xml", "x"}, {"a", "y"}}}, "zip"},
      {"ZIP64 end record and locator", {{{"a", "x"}, {"b", "y"}}, "", true}, "zip"},
      {"ZIP64 sizes in the extra field", {{{"a", "stored", Descriptor::kNone, true}, {"b", "y"}}}, "zip"},
      {"an e-book", {{{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", "<c/>"}}}, "epub"},
      {"an OpenDocument text", {{{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<c/>"}}}, "odt"},
      {"an OpenDocument spreadsheet", {{{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}}}, "ods"},
      {"an OpenDocument presentation", {{{"mimetype", "application/vnd.oasis.opendocument.presentation"}}}, "odp"},
      {"an OpenDocument drawing", {{{"mimetype", "application/vnd.oasis.opendocument.graphics"}}}, "odg"},
      {"a template is not a document", {{{"mimetype", "application/vnd.oasis.opendocument.text-template"}}}, "zip"},
      {"mimetype not first", {{{"a", "x"}, {"mimetype", "application/epub+zip"}}}, "zip"},
  };
  for (const auto& c : cases) {
    const auto bytes = c.m_archive.Build();
    CZipScanner scanner;
    const Measured m = MeasureBytes(scanner, bytes);
    ASSERT_TRUE(m.m_bMatched) << c.m_pszWhat;
    EXPECT_EQ(m.m_bAccepted, c.m_pszExtension != nullptr) << c.m_pszWhat;
    if (!c.m_pszExtension) continue;
    EXPECT_EQ(m.m_strExtension, c.m_pszExtension) << c.m_pszWhat;
    EXPECT_EQ(m.m_nSize, bytes.size()) << c.m_pszWhat;
  }
  CZipScanner scanner;
  // Fixed numbers check the builder too, as the loop above compares with its own output: 30 + 5 +
  // 10 for the local entry, 46 + 5 for the directory and 22 for the end record make 118, and the
  // comment adds 12.
  EXPECT_EQ(MeasureBytes(scanner, Archive{{{"a.txt", "0123456789"}}}.Build()).m_nSize, 118u);
  EXPECT_EQ(MeasureBytes(scanner, Archive{{{"a.txt", "0123456789"}}, "twelve bytes"}.Build()).m_nSize, 130u);
}

TEST(ZipScanner, EntryWithDataDescriptorIsMeasuredByFindingIt) {
  // The data holds a false "PK" 7 8 whose size does not fit, and a false local header.
  const std::string data = std::string(300, 'd') + "PK\x07\x08" + "\x01\x02\x03\x04\x05\x06\x07\x08" +
                           "PK\x03\x04" + std::string(700, 'e');
  // The bytes 01 to 08 after the false signature read as a CRC and a packed size of 0x08070605,
  // which does not fit the 300 bytes before it. The real descriptor states 1016, the full length
  // of the data.
  for (Descriptor d : {Descriptor::kSigned, Descriptor::kUnsigned, Descriptor::kSigned64}) {
    // The streamed entry is tried as the first record and behind another one. A local header
    // follows its descriptor in both layouts.
    for (bool first : {true, false}) {
      Archive a;
      if (!first) a.m_entries.push_back({"before", "b"});
      a.m_entries.push_back({"streamed", data, d});
      a.m_entries.push_back({"after", "c"});
      const auto bytes = a.Build();
      CZipScanner scanner;
      const Measured m = MeasureBytes(scanner, bytes);
      ASSERT_TRUE(m.m_bAccepted) << int(d) << first;
      EXPECT_EQ(m.m_nSize, bytes.size()) << int(d) << first;
    }
  }
}

TEST(ZipScanner, IrregularOrDamagedRecordsRejectTheFind) {
  const auto good = Archive{{{"a", "x"}, {"b", "y"}}}.Build();
  // The first entry takes a 30-byte header, a one-byte name and one byte of data.
  const size_t second = 31 + 1;  // the second local header
  struct Case {
    const char* m_pszWhat;
    std::function<void(std::vector<uint8_t>&)> m_break;
  };
  // Offsets 6 and 18 are the flags and the packed size in the first local header. A packed size of
  // 0x1000 would carry the data to 31 + 4096 = 4127, past the end of this 180-byte archive.
  const Case cases[] = {
      {"unknown record type", [&](auto& z) { z[second + 2] = 9; }},
      {"PK 3 not followed by 4", [&](auto& z) { z[second + 3] = 5; }},
      {"P without K", [&](auto& z) { z[second + 1] = 'X'; }},
      {"size running into the data", [&](auto& z) { PutLE32(z, 18, 0x1000); }},
      {"ZIP64 size with no extra field", [&](auto& z) { PutLE32(z, 18, 0xFFFFFFFF); }},
      {"data descriptor announced but absent", [&](auto& z) { z[6] = 8; PutLE32(z, 18, 0); }},
  };
  for (const auto& c : cases) {
    auto bytes = good;
    c.m_break(bytes);
    CZipScanner scanner;
    const Measured m = MeasureBytes(scanner, bytes);
    // The first record's signature stays whole in these cases, so the header still matches and the
    // rejection has to come from measuring.
    EXPECT_TRUE(m.m_bMatched) << c.m_pszWhat;
    EXPECT_FALSE(m.m_bAccepted) << c.m_pszWhat;
  }
  // Cut off by the end of the medium inside its end record's comment.
  auto bytes = Archive{{{"a", "x"}}, "a comment"}.Build();
  // The end record still states 9 comment bytes, of which 5 are left.
  bytes.resize(bytes.size() - 4);
  CZipScanner scanner;
  EXPECT_FALSE(MeasureBytes(scanner, bytes, 3, 0).m_bAccepted);
}

TEST(ZipScanner, DescriptorSearchStopsOnCancel) {
  Archive a{{{"streamed", std::string(5000, 'd'), Descriptor::kSigned}}};
  ScanState state;
  // The request stands before the run begins. The scanner must both give up the find and
  // acknowledge the request by moving the state to stopped.
  state.m_nState = kStateCancelRequested;
  CZipScanner scanner;
  EXPECT_FALSE(MeasureBytes(scanner, a.Build(), 3, 4096, &state).m_bAccepted);
  EXPECT_EQ(state.m_nState.load(), kStateStopped);
}

TEST(ZipScanner, UnreadableCentralDirectoryRejectsTheFind) {
  CZipScanner scanner;
  // The second local header starts at offset 3031 and the central directory at 3063, so the walk
  // has to read well beyond the header that matched.
  const Measured m = MeasureOnFailingDevice(scanner, Archive{{{"a", std::string(3000, 'x')}, {"b", "y"}}}.Build(), 2048);
  EXPECT_TRUE(m.m_bMatched);
  EXPECT_FALSE(m.m_bAccepted);
}

}  // namespace
}  // namespace kovra::test
