/*
 * Turns the node tree of a scan into a DFXML, CSV or plain-text report, and provides the hasher
 * whose digests such a report shows. WriteScanReport walks the tree with ForEachFile, builds a
 * ReportRow for each file with MakeRow and hands it straight to the Row method of the chosen
 * format, so rows are not collected in memory. CSV and DFXML write a row as it comes, while the
 * text form adds it to totals and prints them at the end. Output goes to a temporary name that
 * replaces the target only after the writing has succeeded.
 */
#include "recovery/ScanReport.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlwriter.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "core/NodeDetails.h"

#include "core/ByteRun.h"
#include "core/NodeDetails.h"
#include "core/bytes/FileTime.h"
#include "core/bytes/Utf16.h"
#include "filesystems/FileSystemContent.h"

namespace kovra {
namespace {

constexpr const char* kDfxmlNamespace = "http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML";
constexpr const char* kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
constexpr const char* kKovraNamespace = "urn:kovra:dfxml:1";

// Two digits per byte, high half first: 0x3f gives "3" from the shift and "f" from the mask.
std::string Hex(const unsigned char* bytes, unsigned length) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

// An MS-DOS date as an ISO date-time at midnight; empty for 0 or a date that is not one.
std::string DosDateIso(uint16_t date) {
  // The low 5 bits are the day, the next 4 the month and the top 7 the years since 1980. 0x0021
  // splits into day 1, month 1 and year field 0, which gives 1980-01-01T00:00:00.
  const unsigned day = date & 31;
  const unsigned month = (date >> 5) & 15;
  const unsigned year = 1980 + (date >> 9);
  // The month field can hold 0 to 15, so 13 to 15 have to be turned away as well as 0.
  if (date == 0 || day == 0 || month == 0 || month > 12) return {};
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT00:00:00", year, month, day);
  return text;
}

// One of the node's times for a report: ISO 8601 from the times the scan kept ("Z" for UTC, none for a
// wall-clock time; `exact` set), else the date its record keeps at midnight (`exact` clear); empty for none.
enum class TimeKind { Modified, Created, Accessed };
std::string ReportTime(const ResultNode& node, TimeKind kind, bool& exact) {
  exact = false;
  if (const NodeDetails* details = FindNodeDetails(node)) {
    const NodeTimes& t = details->m_times;
    // One kept time is enough to make the kept set the only source; the coarser record dates are
    // then not mixed in.
    if (t.m_nCreated || t.m_nModified || t.m_nAccessed) {
      exact = true;
      const uint64_t value = kind == TimeKind::Modified  ? t.m_nModified
                             : kind == TimeKind::Created ? t.m_nCreated
                                                         : t.m_nAccessed;
      // When the set lacks this kind, the result is empty although `exact` is true, so a caller
      // must test the string first.
      return value ? FileTimeIso(value, !t.m_bLocal) : std::string();
    }
  }
  // The fallback below knows two dates only; without this line an access time would be reported as
  // the creation date.
  if (kind == TimeKind::Accessed) return {};
  return DosDateIso(kind == TimeKind::Modified ? node.m_nModifiedDate : node.m_nCreatedDate);
}

std::string ReportTime(const ResultNode& node, TimeKind kind) {
  bool exact = false;
  return ReportTime(node, kind, exact);
}

// The origin is tested first, so the attribute bits of a carved node have no say in its state.
const char* StateOf(const ResultNode& node) {
  if (node.m_nOrigin == kOriginCarved) return "carved";
  return (node.m_nAttributes & kAttrPresent) ? "existing" : "deleted";
}

// One found file as every report form needs it.
struct ReportRow {
  const ResultNode* m_pNode = nullptr;
  std::string m_strPath;  // below the root, joined by "/"
  std::vector<ByteRun> m_runs;
  bool m_bRunsComplete = false;
  // Points into the caller's RecoveryRecord, null when the file was not recovered; the record must
  // outlive the row.
  const RecoveredItem* m_pRecovered = nullptr;
};

// Calls `visit` for every file below `root` in tree order, with its path; iterative, so depth costs no
// stack, and each path is built once from its parent's.
template <typename Visit>
void ForEachFile(const ResultNode& root, Visit visit) {
  std::vector<std::pair<const ResultNode*, std::string>> stack;
  for (const ResultNode* c = root.m_pFirstChild; c; c = c->m_pNextSibling) stack.emplace_back(c, std::string());
  std::vector<std::pair<const ResultNode*, std::string>> children;
  // The stack holds siblings in reverse so that the first child is visited first.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    // The entry is moved out before pop_back destroys it, and before the insert below can
    // reallocate the stack.
    auto [node, parentPath] = std::move(stack.back());
    stack.pop_back();
    // Top-level names get no leading slash, since their parent path is empty.
    std::string path = parentPath.empty() ? Utf16ToUtf8(node->Name()) : parentPath + "/" + Utf16ToUtf8(node->Name());
    if (!node->IsFolder()) {
      visit(*node, path);
      continue;
    }
    children.clear();
    for (const ResultNode* c = node->m_pFirstChild; c; c = c->m_pNextSibling) children.emplace_back(c, path);
    // Pushed last to first, so the first child is on top. With folder A holding x, followed by
    // file b, the visits are "A/x" and then "b".
    stack.insert(stack.end(), std::make_move_iterator(children.rbegin()), std::make_move_iterator(children.rend()));
  }
}

ReportRow MakeRow(const ResultNode& node, std::string path, NIMB_CDiskDrive* drive, const RecoveryRecord& recovered,
                  const ReportContext& context) {
  ReportRow row;
  row.m_pNode = &node;
  row.m_strPath = std::move(path);
  // Carved positions count 512-byte sectors. With a base of 1048576, start 100 and data offset 16,
  // the run begins at 1048576 + 51200 + 16 = 1099792.
  if (node.m_nOrigin == kOriginCarved) {
    // A carved file is one run from its first sector.
    row.m_runs.push_back({0, context.m_nCarvedBase + node.m_nStart * 512 + node.m_nDataOffset, node.m_nSize});
    row.m_bRunsComplete = true;
  } else if (drive != nullptr) {
    // Only a result of 1 marks the runs as complete. Without a drive, the runs stay empty and the
    // flag stays false.
    row.m_bRunsComplete = FileSystemItemRuns(node, *drive, row.m_runs) == 1;
  }
  // The record is keyed by node address, so it has to come from the same tree that is being
  // reported.
  if (auto it = recovered.find(&node); it != recovered.end()) row.m_pRecovered = &it->second;
  return row;
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a"b becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Offset on the medium, plus sign, length, with semicolons between runs, such as
// 1024+512;4096+100. No comma occurs, so the result needs no CsvField.
std::string RunsText(const std::vector<ByteRun>& runs) {
  std::string text;
  for (const ByteRun& r : runs)
    text += (text.empty() ? "" : ";") + std::to_string(r.m_nMediumOffset) + "+" + std::to_string(r.m_nLength);
  return text;
}

// The node's condition for the CSV report; empty when it has none.
const char* ConditionField(const ResultNode& node) {
  const ECondition condition = ConditionOf(node);
  return condition == ECondition::Unknown ? "" : ConditionName(condition);
}

// A carved file's old path (NodeDetails::m_strOriginalPath), UTF-8; empty when it has none.
std::string OriginalPathField(const ResultNode& node) {
  const NodeDetails* details = FindNodeDetails(node);
  return details ? Utf16ToUtf8(details->m_strOriginalPath) : std::string();
}

// An item in the record that was not written whole counts as "partly"; "no" means that the record
// has no entry for it.
const char* RecoveredText(const ReportRow& row) {
  if (!row.m_pRecovered) return "no";
  return row.m_pRecovered->m_bComplete ? "yes" : "partly";
}

class CCsvReport {
 public:
  // The heading is written at once, so a scan without files still gives a valid table. Its column
  // order must match the order of the fields in Row.
  explicit CCsvReport(std::ostream& out) : m_out(out) {
    m_out << "path,state,size,modified,created,byte_runs,runs_complete,recovered,md5,sha256,condition,original_path,output_name\n";
  }
  void Row(const ReportRow& row) {
    const ResultNode& n = *row.m_pNode;
    // The MD5 alone decides for both hash columns: they are filled together or left empty
    // together.
    const bool hashed = row.m_pRecovered && !row.m_pRecovered->m_hashes.m_strMd5.empty();
    m_out << CsvField(row.m_strPath) << ',' << StateOf(n) << ',' << n.m_nSize << ','
          << ReportTime(n, TimeKind::Modified) << ',' << ReportTime(n, TimeKind::Created) << ','
          << RunsText(row.m_runs) << ','
          << (row.m_bRunsComplete ? "yes" : "no") << ',' << RecoveredText(row) << ','
          << (hashed ? row.m_pRecovered->m_hashes.m_strMd5 : "") << ','
          << (hashed ? row.m_pRecovered->m_hashes.m_strSha256 : "") << ',' << ConditionField(n) << ','
          << CsvField(OriginalPathField(n)) << ','
          << CsvField(row.m_pRecovered ? row.m_pRecovered->m_strOutputName : std::string()) << '\n';
  }

 private:
  std::ostream& m_out;
};

// The summary per format: files, bytes, deleted, recovered, by the extension of the file's name.
class CTextReport {
 public:
  void Row(const ReportRow& row) {
    std::string name = Utf16ToUtf8(row.m_pNode->Name());
    const size_t dot = name.find_last_of('.');
    // Only the part after the last dot counts: "a.tar.gz" goes under "gz", while "README" and
    // "name." go under "(none)".
    std::string ext = dot == std::string::npos || dot + 1 == name.size() ? "(none)" : name.substr(dot + 1);
    // The cast matters because tolower is undefined for negative values, which bytes of a UTF-8
    // name can be as plain char.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    Totals& t = m_byFormat[ext];
    ++t.m_nFiles;
    t.m_nBytes += row.m_pNode->m_nSize;
    // StateOf returns a C string; wrapping it compares the text instead of the pointers. Carved
    // files have a state of their own and do not count as deleted.
    if (std::string(StateOf(*row.m_pNode)) == "deleted") ++t.m_nDeleted;
    // Partly recovered files are counted here too, so the Partly column is a subset of Recovered.
    if (row.m_pRecovered) ++t.m_nRecovered;
    if (row.m_pRecovered && !row.m_pRecovered->m_bComplete) ++t.m_nPartly;
  }
  // Prints the totals that Row gathered, so it has to run after the last Row. The sum line is
  // built from the same entries as the lines above it.
  void Write(std::ostream& out, const ReportContext& context) const {
    out << "Source: " << context.m_strSource << "\nMethod: " << context.m_strMethod << "\n\n";
    char line[160];
    std::snprintf(line, sizeof line, "%-10s %10s %16s %10s %10s %8s\n", "Format", "Files", "Bytes", "Deleted",
                  "Recovered", "Partly");
    out << line;
    Totals all;
    for (const auto& [ext, t] : m_byFormat) {
      // The widths repeat those of the heading so that the columns line up; the casts make
      // uint64_t match %llu on every platform.
      std::snprintf(line, sizeof line, "%-10s %10llu %16llu %10llu %10llu %8llu\n", ext.c_str(),
                    (unsigned long long)t.m_nFiles, (unsigned long long)t.m_nBytes, (unsigned long long)t.m_nDeleted,
                    (unsigned long long)t.m_nRecovered, (unsigned long long)t.m_nPartly);
      out << line;
      all.m_nFiles += t.m_nFiles;
      all.m_nBytes += t.m_nBytes;
      all.m_nDeleted += t.m_nDeleted;
      all.m_nRecovered += t.m_nRecovered;
      all.m_nPartly += t.m_nPartly;
    }
    std::snprintf(line, sizeof line, "%-10s %10llu %16llu %10llu %10llu %8llu\n", "all", (unsigned long long)all.m_nFiles,
                  (unsigned long long)all.m_nBytes, (unsigned long long)all.m_nDeleted,
                  (unsigned long long)all.m_nRecovered, (unsigned long long)all.m_nPartly);
    out << line;
  }

 private:
  struct Totals {
    uint64_t m_nFiles = 0, m_nBytes = 0, m_nDeleted = 0, m_nRecovered = 0, m_nPartly = 0;
  };
  // An ordered map, so the formats are printed sorted by extension.
  std::map<std::string, Totals> m_byFormat;
};

// While it lives, libxml2's messages on this thread ("I/O error : No space left on device") are kept
// instead of printed, so that the program's own message is the one the user reads; the first line is
// handed to that message.
class CQuietXmlErrors {
 public:
  // The old handler and its context are saved before ours replaces them, and the destructor puts
  // them back. Nested objects must therefore end in reverse order.
  CQuietXmlErrors() : m_fnOld(xmlGenericError), m_pOldContext(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(this, &CQuietXmlErrors::Keep);
  }
  ~CQuietXmlErrors() { xmlSetGenericErrorFunc(m_pOldContext, m_fnOld); }
  // libxml2 holds the address of this object as its context, so a copy would restore the handler a
  // second time.
  CQuietXmlErrors(const CQuietXmlErrors&) = delete;
  CQuietXmlErrors& operator=(const CQuietXmlErrors&) = delete;

  // The first message, on one line, without libxml2's "I/O error : " lead-in; empty when there was none.
  std::string FirstMessage() const {
    std::string line = m_strText.substr(0, m_strText.find('\n'));
    // "I/O error : No space left on device" becomes "No space left on device": the three
    // characters of the separator go along with the lead-in.
    if (const size_t colon = line.find(" : "); colon != std::string::npos) line.erase(0, colon + 3);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }

 private:
  // Static with a C signature, as libxml2 requires; the object comes back through `context`. A
  // message may arrive in several calls, so pieces are appended as they are.
  static void Keep(void* context, const char* format, ...) {
    auto* self = static_cast<CQuietXmlErrors*>(context);
    // The test comes before the append, so the text can pass the limit by one piece of at most 511
    // characters.
    if (self->m_strText.size() > 4096) return;  // the first lines are enough
    char piece[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    self->m_strText += piece;
  }

  xmlGenericErrorFunc m_fnOld;
  void* m_pOldContext;
  std::string m_strText;
};

// DFXML through libxml2's streaming writer, so that a million files cost no document in memory.
class CDfxmlReport {
 public:
  // The file is written through callbacks of ours, so that a failed write or close (a full disk shows at
  // the last flush) fails Finish.
  CDfxmlReport(const std::string& path, const ReportContext& context) {
    // If this fails, m_pWriter stays null and m_bOk false, so Row does nothing and Finish returns
    // false.
    m_pFile = std::fopen(path.c_str(), "wb");
    if (!m_pFile) {
      m_nErrno = errno;
      return;
    }
    xmlOutputBufferPtr out = xmlOutputBufferCreateIO(&CDfxmlReport::WriteOut, &CDfxmlReport::CloseOut, this, nullptr);
    // No buffer exists to call CloseOut here, so the file is closed by hand.
    if (!out) {
      std::fclose(m_pFile);
      m_pFile = nullptr;
      return;
    }
    m_pWriter = xmlNewTextWriter(out);  // owns `out` from here
    if (!m_pWriter) {
      // Closing the buffer runs CloseOut, which closes the file and clears m_pFile.
      xmlOutputBufferClose(out);
      return;
    }
    xmlTextWriterSetIndent(m_pWriter, 1);
    // The calls are chained with && so that the first failure skips all later ones; the result
    // becomes m_bOk.
    bool ok = xmlTextWriterStartDocument(m_pWriter, "1.0", "UTF-8", nullptr) >= 0;
    // Attributes must directly follow their Start, before any content. The dfxml element stays
    // open to take the rows and is closed in Finish.
    ok = ok && Start("dfxml") && Attr("xmlns", kDfxmlNamespace) && Attr("xmlns:dc", kDublinCoreNamespace) &&
         Attr("xmlns:kovra", kKovraNamespace) &&
         Attr("version", "1.1.0");
    ok = ok && Start("metadata") && Text("dc:type", "Recovery Report") && End();
    ok = ok && Start("creator") && Text("program", "kovra") && Text("version", context.m_strVersion) &&
         Start("execution_environment") && Text("command_line", context.m_strCommandLine) && End() && End();
    ok = ok && Start("source") && Text("image_filename", context.m_strSource) && End();
    m_bOk = ok;
  }
  ~CDfxmlReport() {
    // Closes the file when Finish was not reached. After Finish the pointer is null, so nothing is
    // freed twice.
    if (m_pWriter) xmlFreeTextWriter(m_pWriter);
  }
  // The output buffer keeps `this` for its callbacks, so the object must stay at its address.
  CDfxmlReport(const CDfxmlReport&) = delete;
  CDfxmlReport& operator=(const CDfxmlReport&) = delete;

  // Why the file could not be written ("No space left on device"); empty when the system said nothing.
  std::string FileError() const { return m_nErrno ? std::strerror(m_nErrno) : std::string(); }

  void Row(const ReportRow& row) {
    // A failed row clears m_bOk for good; the remaining files are still walked but write nothing.
    if (!m_bOk) return;
    const ResultNode& n = *row.m_pNode;
    bool ok = Start("fileobject") && Text("filename", row.m_strPath) && Text("name_type", "r") &&
              Text("filesize", std::to_string(n.m_nSize));
    const std::string state = StateOf(n);
    // A carved file gets neither unalloc nor alloc, since its state says nothing about a
    // file-system entry.
    if (state == "deleted") ok = ok && Text("unalloc", "1");
    if (state == "existing") ok = ok && Text("alloc", "1");
    // An id of 0 is taken as having no inode number and is left out.
    if (n.m_nOrigin != kOriginCarved && n.m_nId != 0) ok = ok && Text("inode", std::to_string(n.m_nId));
    for (const auto& [element, kind] : {std::pair{"mtime", TimeKind::Modified}, std::pair{"atime", TimeKind::Accessed},
                                        std::pair{"crtime", TimeKind::Created}}) {
      bool exact = false;
      const std::string iso = ReportTime(n, kind, exact);
      // A date without its time of day is precise to the day.
      if (!iso.empty()) ok = ok && Start(element) && (exact || Attr("prec", "86400")) && Raw(iso) && End();
    }
    if (!row.m_runs.empty()) {
      ok = ok && Start("byte_runs");
      for (const ByteRun& r : row.m_runs)
        ok = ok && Start("byte_run") && Attr("file_offset", std::to_string(r.m_nFileOffset)) &&
             Attr("img_offset", std::to_string(r.m_nMediumOffset)) && Attr("len", std::to_string(r.m_nLength)) && End();
      ok = ok && End();
    }
    if (row.m_pRecovered && !row.m_pRecovered->m_hashes.m_strMd5.empty()) {
      ok = ok && Start("hashdigest") && Attr("type", "md5") && Raw(row.m_pRecovered->m_hashes.m_strMd5) && End();
      ok = ok && Start("hashdigest") && Attr("type", "sha256") && Raw(row.m_pRecovered->m_hashes.m_strSha256) && End();
    }
    // Our own element, in our own namespace (after DFXML's own elements, where the schema lets others be).
    if (const ECondition condition = ConditionOf(n); condition != ECondition::Unknown)
      ok = ok && Text("kovra:condition", ConditionName(condition));
    if (const std::string original = OriginalPathField(n); !original.empty())
      ok = ok && Text("kovra:original_path", original);
    // Whether the file was written whole, how much of it, and the name it got (NAME.partial when not whole).
    if (row.m_pRecovered)
      ok = ok && Start("kovra:recovered") && Attr("complete", row.m_pRecovered->m_bComplete ? "yes" : "no") &&
           Attr("bytes", std::to_string(row.m_pRecovered->m_nBytesWritten)) &&
           Raw(row.m_pRecovered->m_strOutputName) && End();
    // This End closes the fileobject opened at the top of the method.
    m_bOk = ok && End();
  }

  // Must be called once after the last Row; only its result tells whether the whole file reached
  // the disk.
  bool Finish() {
    if (!m_pWriter) return false;
    // EndDocument also closes the dfxml element that is still open.
    m_bOk = m_bOk && xmlTextWriterEndDocument(m_pWriter) >= 0;
    xmlFreeTextWriter(m_pWriter);  // flushes and closes the file through CloseOut
    m_pWriter = nullptr;
    // Freeing the writer returns no status, so a failure in the last flush or the close shows only
    // through m_nErrno.
    return m_bOk && m_nErrno == 0;
  }

 private:
  static int WriteOut(void* context, const char* bytes, int length) {
    auto* self = static_cast<CDfxmlReport*>(context);
    if (length > 0 && std::fwrite(bytes, 1, size_t(length), self->m_pFile) != size_t(length)) {
      // Keeps the first error, as later ones are often mere consequences; EIO stands in when the
      // system set no errno.
      if (!self->m_nErrno) self->m_nErrno = errno ? errno : EIO;
      return -1;
    }
    return length;
  }
  static int CloseOut(void* context) {
    auto* self = static_cast<CDfxmlReport*>(context);
    const bool flushed = std::fflush(self->m_pFile) == 0;
    // Saved at once because fclose may overwrite errno. The file is closed even if the flush
    // failed, so the handle is not leaked.
    const int flushErrno = errno;
    const bool closed = std::fclose(self->m_pFile) == 0;
    if ((!flushed || !closed) && !self->m_nErrno) self->m_nErrno = !flushed ? flushErrno : errno ? errno : EIO;
    self->m_pFile = nullptr;
    return self->m_nErrno ? -1 : 0;
  }

  bool Start(const char* name) { return xmlTextWriterStartElement(m_pWriter, BAD_CAST name) >= 0; }
  bool End() { return xmlTextWriterEndElement(m_pWriter) >= 0; }
  bool Attr(const char* name, const std::string& value) {
    return xmlTextWriterWriteAttribute(m_pWriter, BAD_CAST name, BAD_CAST value.c_str()) >= 0;
  }
  // Despite its name, the text is escaped by libxml2, so an ampersand or "<" in a file name keeps
  // the XML well-formed.
  bool Raw(const std::string& text) { return xmlTextWriterWriteString(m_pWriter, BAD_CAST text.c_str()) >= 0; }
  // Writes a whole element, start to end, so it takes no End and cannot carry attributes.
  bool Text(const char* name, const std::string& text) {
    return xmlTextWriterWriteElement(m_pWriter, BAD_CAST name, BAD_CAST text.c_str()) >= 0;
  }

  FILE* m_pFile = nullptr;
  int m_nErrno = 0;  // the first failure of the file's writes or close
  xmlTextWriterPtr m_pWriter = nullptr;
  bool m_bOk = false;
};

}  // namespace

// Defined here so that the header needs no OpenSSL types.
struct CWriteHasher::Contexts {
  EVP_MD_CTX* m_pMd5 = EVP_MD_CTX_new();
  EVP_MD_CTX* m_pSha256 = EVP_MD_CTX_new();
};

CWriteHasher::CWriteHasher() : m_pContexts(new Contexts) {
  EVP_DigestInit_ex(m_pContexts->m_pMd5, EVP_md5(), nullptr);
  EVP_DigestInit_ex(m_pContexts->m_pSha256, EVP_sha256(), nullptr);
}

CWriteHasher::~CWriteHasher() {
  EVP_MD_CTX_free(m_pContexts->m_pMd5);
  EVP_MD_CTX_free(m_pContexts->m_pSha256);
  delete m_pContexts;
}

// Both digests see the same bytes, so calls must follow the order of the file's content; block
// sizes do not affect the result.
void CWriteHasher::Update(const uint8_t* data, size_t count) {
  EVP_DigestUpdate(m_pContexts->m_pMd5, data, count);
  EVP_DigestUpdate(m_pContexts->m_pSha256, data, count);
}

FileHashes CWriteHasher::Finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  // Set by each final call: 16 bytes for MD5 and 32 for SHA-256, hence 32 and 64 hex digits.
  unsigned length = 0;
  FileHashes hashes;
  EVP_DigestFinal_ex(m_pContexts->m_pMd5, digest, &length);
  hashes.m_strMd5 = Hex(digest, length);
  EVP_DigestFinal_ex(m_pContexts->m_pSha256, digest, &length);
  hashes.m_strSha256 = Hex(digest, length);
  // A finished context takes no more data until it is initialised again; this makes the hasher
  // ready for the next file.
  EVP_DigestInit_ex(m_pContexts->m_pMd5, EVP_md5(), nullptr);
  EVP_DigestInit_ex(m_pContexts->m_pSha256, EVP_sha256(), nullptr);
  return hashes;
}

// Case is ignored and the extension includes its dot, so "scan.DFXML" gives Dfxml, while a name
// without an extension gives Text.
ReportFormat ReportFormatOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".xml" || ext == ".dfxml") return ReportFormat::Dfxml;
  if (ext == ".csv") return ReportFormat::Csv;
  return ReportFormat::Text;
}

bool WriteScanReport(const std::string& path, ReportFormat format, const ResultNode& root, NIMB_CDiskDrive* drive,
                     const RecoveryRecord& recovered, const ReportContext& context, std::string& error) {
  // Placed beside the target, so the rename stays within one directory and need not copy data.
  const std::string temporary = path + ".part";
  bool ok = false;
  std::string reason;
  if (format == ReportFormat::Dfxml) {
    // Declared outside the inner block so that it outlives the report and also catches messages
    // from the writer's destruction.
    CQuietXmlErrors quiet;
    {
      CDfxmlReport report(temporary, context);
      ForEachFile(root, [&](const ResultNode& n, const std::string& p) { report.Row(MakeRow(n, p, drive, recovered, context)); });
      // Finish comes before FileError, because flushing and closing can raise the first error.
      ok = report.Finish();
      reason = report.FileError();
    }
    // The system's error text takes precedence; libxml2's first message serves when no file call
    // recorded an errno.
    if (reason.empty()) reason = quiet.FirstMessage();
  } else {
    // If the open fails, the stream stays in its failed state, the writes below do nothing and
    // `ok` ends up false. Binary mode keeps line ends as a bare newline.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (format == ReportFormat::Csv) {
      CCsvReport report(out);
      ForEachFile(root, [&](const ResultNode& n, const std::string& p) { report.Row(MakeRow(n, p, drive, recovered, context)); });
    } else {
      CTextReport report;
      // The summary shows no byte runs, so a null drive spares the work of looking them up.
      ForEachFile(root, [&](const ResultNode& n, const std::string& p) { report.Row(MakeRow(n, p, nullptr, recovered, context)); });
      report.Write(out, context);
    }
    // Buffered data may fail only when it is flushed, so the stream's state is read afterwards.
    out.flush();
    ok = bool(out);
  }
  std::error_code ec;
  if (ok) std::filesystem::rename(temporary, path, ec);
  if (!ok || ec) {
    // The rename's message is taken first, because the remove below reuses `ec` and overwrites it.
    if (reason.empty() && ec) reason = ec.message();
    std::filesystem::remove(temporary, ec);
    error = "Cannot write the report " + path + (reason.empty() ? "" : " (" + reason + ")") + ".";
    return false;
  }
  return true;
}

}  // namespace kovra
