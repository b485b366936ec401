#include <gtest/gtest.h>

#include "scanners/docs/PdFormat.h"
#include "tests/scanners/docs/DocsTestSupport.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

std::string Pad(size_t to, std::string s) {
  if (s.size() < to) s += "%" + std::string(to - s.size() - 2, 'p') + "\n";
  return s;
}

// A classic table of `count` 20-byte entries with its trailer, startxref and %%EOF, starting at `offset`.
std::string Table(size_t offset, int count, const std::string& eol) {
  std::string t = "xref" + eol + "0 " + std::to_string(count) + eol;
  for (int i = 0; i < count; ++i) t += eol.size() == 2 ? "0000000009 00000 n" + eol : "0000000009 00000 n " + eol;
  return t + "trailer" + eol + "<< /Size " + std::to_string(count) + " /Root 1 0 R >>" + eol + "startxref" + eol +
         std::to_string(offset) + eol + "%%EOF" + eol;
}

// A small document whose table, trailer and %%EOF all lie in file sector 2.
std::string Document(const std::string& eol = "\r\n", const std::string& version = "%PDF-1.4") {
  std::string d = Pad(1100, version + eol + "1 0 obj" + eol + "<< /Type /Catalog >>" + eol + "endobj" + eol);
  return d + Table(d.size(), 6, eol);
}

// An incremental update appended to `d`: one object, its table, and a startxref pointing to it.
std::string Update(std::string d, size_t gap = 0) {
  d += std::string(gap, '\n') + "7 0 obj\n<< /Updated true >>\nendobj\n";
  const size_t table = d.size();
  return d + "xref\n7 1\n0000000009 00000 n \ntrailer\n<< /Prev 1100 >>\nstartxref\n" + std::to_string(table) +
         "\n%%EOF\n";
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

Measured MeasurePdf(const std::string& doc, size_t tail, uint8_t tailByte = 0) {
  std::vector<uint8_t> file = Bytes(doc);
  file.resize(file.size() + tail, tailByte);
  CPdFormat scanner;
  return MeasureBytes(scanner, file, 3, 0);
}

TEST(PdFormat, DocumentEndsWithTheLineEndAfterItsEndMarker) {
  // CR LF, LF and CR alone; the bytes after it (zeros, or a LF that belongs to what follows) stay out.
  for (const std::string eol : {"\r\n", "\n", "\r"}) {
    for (uint8_t tail : {uint8_t(0), uint8_t('%')}) {
      const std::string doc = Document(eol);
      const Measured m = MeasurePdf(doc, 4096, tail);
      ASSERT_TRUE(m.m_bAccepted) << eol.size();
      EXPECT_EQ(m.m_strExtension, "pdf");
      EXPECT_EQ(m.m_nEnd, 3u + (doc.size() - 1) / 512);
      EXPECT_EQ(m.m_nSize, doc.size()) << eol.size();
    }
  }
}

TEST(PdFormat, HeadersAndTablesTheRulesTurnDown) {
  const std::string doc = Document();
  const size_t xref = doc.find("xref");
  std::string noEof = doc.substr(0, doc.find("%%EOF"));
  std::string startxrefFirst = Pad(3000, "%PDF-1.5\n") + "startxref\n0\n" + doc.substr(xref);
  std::string twoSubsections = doc;
  twoSubsections.replace(xref, 11, "xref\r\n0 3\r\n");
  const struct {
    const char* m_pszWhat;
    std::string m_doc;
  } cases[] = {
      {"version 2.0", Document("\r\n", "%PDF-2.0")},
      {"startxref past sector 3 before any table", startxrefFirst},
      {"no %%EOF within ten sectors of trailer", noEof},
      {"entry count not leading to trailer", twoSubsections},
  };
  for (const auto& c : cases) {
    const Measured m = MeasurePdf(c.m_doc, 8192);
    EXPECT_TRUE(m.m_bMatched) << c.m_pszWhat;
    EXPECT_FALSE(m.m_bAccepted) << c.m_pszWhat;
  }
  // A startxref within the first four sectors (a linearized first page) is passed over.
  const std::string early = Pad(1100, "%PDF-1.5\nstartxref\n0\n%%EOF\n") + doc.substr(xref);
  EXPECT_TRUE(MeasurePdf(early, 4096).m_bAccepted);
}

TEST(PdFormat, CrossReferenceStreamDocumentsAreMeasuredByTheirStartxref) {
  // No classic table: the startxref past the fourth sector points back to the cross-reference stream.
  std::string doc = Pad(3000, "%PDF-1.5\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
  const size_t stream = doc.size();
  doc += "2 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] /Length 4 >>\nstream\nabcd\nendstream\nendobj\n";
  const std::string withStream = doc + "startxref\n" + std::to_string(stream) + "\n%%EOF\n";
  const Measured m = MeasurePdf(withStream, 4096);
  ASSERT_TRUE(m.m_bAccepted);
  EXPECT_EQ(m.m_nSize, withStream.size());
  EXPECT_EQ(m.m_nEnd, 3u + (withStream.size() - 1) / 512);
  // Its updates are followed as a classic document's are.
  const std::string updated = Update(withStream);
  EXPECT_EQ(MeasurePdf(updated, 4096).m_nSize, updated.size());
  // A startxref that points at an object that is no cross-reference stream, or past itself, is not one.
  EXPECT_FALSE(MeasurePdf(doc + "startxref\n9\n%%EOF\n", 4096).m_bAccepted);
  EXPECT_FALSE(MeasurePdf(doc + "startxref\n99999\n%%EOF\n", 4096).m_bAccepted);
}

TEST(PdFormat, AStartxrefEndingInTheFirstSectorsCountsAfterTheTableSearchRanOn) {
  // The table search passes the early startxref (its "xref" ends in sector 3) and runs on through an "xref"
  // that starts no table; the startxref search after it reads again only what it could not have judged.
  const std::string head = "%PDF-1.5\n2 0 obj\n<< /Type /XRef /Size 3 /W [1 2 1] /Length 4 >>\nstream\nabcd\n"
                           "endstream\nendobj\n";
  const std::string doc = Pad(2039, head) + "startxref\n9\n%%EOF\n";
  ASSERT_EQ(doc.find("startxref"), 2039u);
  const std::string tail = std::string(20000, 'q') + "xref-is-no-table" + std::string(20000, 'q');
  const Measured m = MeasurePdf(doc + tail, 4096);
  ASSERT_TRUE(m.m_bAccepted);
  EXPECT_EQ(m.m_nSize, doc.size());
  std::string nowhere = doc;
  nowhere.replace(doc.find("startxref\n9") + 10, 1, "3");  // no object there
  EXPECT_FALSE(MeasurePdf(nowhere + tail, 4096).m_bAccepted);
}

TEST(PdFormat, IncrementalUpdatesAreFollowedToTheLastEndMarker) {
  struct Case {
    const char* m_pszWhat;
    std::string m_doc;
    size_t m_nLastEof;
  };
  const std::string one = Update(Document(), 1);
  const std::string two = Update(Update(Document()) + std::string(3000, '\n'));  // a long gap is not followed
  const std::string three = Update(Update(Update(Document(), 1), 2), 3);
  std::string broken = Update(Document());
  broken.replace(broken.rfind("startxref\n") + 10, 4, "9999");  // points to nothing of this document
  const Case cases[] = {
      {"one update", one, one.rfind("%%EOF")},
      {"three updates", three, three.rfind("%%EOF")},
      {"an update after a long gap", two, two.find("%%EOF", two.find("%%EOF") + 1)},
      {"an update whose startxref points nowhere", broken, broken.find("%%EOF")},
  };
  for (const auto& c : cases) {
    for (uint8_t tail : {uint8_t(0), uint8_t(0xA7)}) {
      const Measured m = MeasurePdf(c.m_doc, 8192, tail);
      ASSERT_TRUE(m.m_bAccepted) << c.m_pszWhat;
      const size_t end = c.m_nLastEof + (c.m_doc[c.m_nLastEof + 5] == '\r' ? 7 : 6);  // through the line end
      EXPECT_EQ(m.m_nEnd, 3 + (end - 1) / 512) << c.m_pszWhat;
      EXPECT_EQ(m.m_nSize, end) << c.m_pszWhat;
    }
  }
}

TEST(PdFormat, OnlyADocumentWhoseTableOrLengthIsNotItsOwnIsMarkedAsWrittenOver) {
  // Sound documents keep their size and are not marked: crafted ones, a linearized one ending at the
  // length it states, and every real sample.
  auto stating = [](size_t length) {  // a linearized document stating `length`; its own is 1100 + 184
    std::string d = Pad(1100, "%PDF-1.4\n1 0 obj\n<< /Linearized 1 /L " + std::to_string(length) + " /O 2 >>\nendobj\n");
    return d + Table(d.size(), 6, "\n");
  };
  ASSERT_EQ(stating(1284).size(), 1284u);
  std::vector<std::pair<std::string, std::string>> sound = {
      {"crafted", Document()}, {"updated", Update(Document(), 1)}, {"linearized", stating(1284)}};
  if (const auto corpus = CorpusDir(); !corpus.empty())
    for (const auto& e : std::filesystem::directory_iterator(corpus / "pdf")) {
      const auto bytes = ReadWholeFile(e.path());
      sound.emplace_back(e.path().filename().string(), std::string(bytes.begin(), bytes.end()));
    }
  CPdFormat scanner;
  for (const auto& [what, doc] : sound) {
    const Measured m = MeasureBytes(scanner, Bytes(doc), 3, 4096);
    ASSERT_TRUE(m.m_bAccepted) << what;
    EXPECT_EQ(m.m_nSize, doc.size()) << what;
    EXPECT_FALSE(scanner.m_bStatedLength) << what;
  }

  // A startxref that points at nothing of this document (the table found is another's), and a linearized
  // document whose end is not where it states: the size as before, marked, the header its own.
  std::string foreign = Document();
  foreign.replace(foreign.rfind("startxref\r\n") + 11, 4, "1234");
  for (const std::string& doc : {foreign, stating(1384)}) {
    const Measured m = MeasureBytes(scanner, Bytes(doc), 3, 4096);
    ASSERT_TRUE(m.m_bAccepted);
    EXPECT_EQ(m.m_nSize, doc.size());
    EXPECT_TRUE(scanner.m_bStatedLength);
    EXPECT_EQ(scanner.m_ownRanges, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 8}}));
  }
}

TEST(PdFormat, SearchStopsOnCancel) {
  ScanState state;
  state.m_nState = kStateCancelRequested;
  std::vector<uint8_t> file = Bytes(Document());
  CPdFormat scanner;
  EXPECT_FALSE(MeasureBytes(scanner, file, 3, 4096, &state).m_bAccepted);
  EXPECT_EQ(state.m_nState.load(), kStateStopped);
}

TEST(PdFormat, UnreadableSectorsEndTheSearch) {
  CPdFormat scanner;
  const Measured m = MeasureOnFailingDevice(scanner, Bytes(Document()), 1024);
  EXPECT_TRUE(m.m_bMatched);
  EXPECT_FALSE(m.m_bAccepted);
}

}  // namespace
}  // namespace kovra::test
