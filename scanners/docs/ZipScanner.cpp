#include "scanners/docs/ZipScanner.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/bytes/Endian.h"
#include "scanners/docs/FileSearch.h"

namespace kovra {
namespace {

constexpr uint32_t kSizeInZip64 = 0xFFFFFFFF;  // a 32-bit size field whose value is in the ZIP64 extra field
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;

bool IsPK(const uint8_t* b) { return b[0] == 'P' && b[1] == 'K'; }
bool IsType(const uint8_t* b, uint8_t t0, uint8_t t1) { return b[2] == t0 && b[3] == t1; }

// What an archive whose first entry is a stored "mimetype" holds (an e-book or an OpenDocument file), told
// by that entry's text in the header sector; "zip" for any other archive.
std::u16string PackageKind(const uint8_t* sector) {
  constexpr size_t kNameAt = 30;
  if (LoadLE16(sector + 8) != 0 || LoadLE16(sector + 26) != 8 || std::memcmp(sector + kNameAt, "mimetype", 8) != 0)
    return u"zip";
  const size_t dataAt = kNameAt + 8 + LoadLE16(sector + 28);
  const size_t length = LoadLE32(sector + 18);
  if (dataAt + length > kSectorBytes) return u"zip";
  const std::string_view type(reinterpret_cast<const char*>(sector + dataAt), length);
  static constexpr std::pair<std::string_view, const char16_t*> kKinds[] = {
      {"application/epub+zip", u"epub"},
      {"application/vnd.oasis.opendocument.text", u"odt"},
      {"application/vnd.oasis.opendocument.spreadsheet", u"ods"},
      {"application/vnd.oasis.opendocument.presentation", u"odp"},
      {"application/vnd.oasis.opendocument.graphics", u"odg"},
  };
  for (const auto& [text, kind] : kKinds)
    if (type == text) return kind;
  return u"zip";
}

}  // namespace

CZipScanner::CZipScanner() { SetSignature({0x50, 0x4B, 0x03, 0x04}); }  // "PK" 3 4, a local file header

bool CZipScanner::NameTestsEqual(std::string_view name, std::string_view literal) {
  return name.size() <= literal.size() && literal.compare(0, name.size(), name) == 0;
}

int CZipScanner::MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) {
  if (!SectorStartsWithSignature(sector)) return 0;
  m_strExtension = std::memcmp(sector + 30, "0.IIQ", 5) == 0 ? u"eip" : PackageKind(sector);
  StandOnHeader(chunkStartSector, indexInChunk);
  return 1;
}

int CZipScanner::MeasureFile(const uint8_t*) {
  LocalEntry first;
  uint64_t next = 0;
  if (!ReadLocalEntry(0, next, &first)) return 0;
  // Office documents whose entries come in another order are named by their main part.
  if (first.NameTestsEqual("[Content_Types].xml")) return OfficeWalk(next) ? 1 : PlainWalk(next, u"zip", true);
  const std::u16string extension = m_strExtension;  // "zip" or "eip", as the header said
  return PlainWalk(next, extension);
}

uint64_t CZipScanner::AvailableBytes() const {
  const uint64_t startByte = m_nStartSector * kSectorBytes;
  return MediumBytes() > startByte ? MediumBytes() - startByte : 0;
}

int CZipScanner::PlainWalk(uint64_t at, const std::u16string& extension, bool byMainPart) {
  std::u16string kind = extension;
  for (;;) {
    uint64_t next = 0;
    LocalEntry entry;
    switch (ReadRecord(at, next, byMainPart ? &entry : nullptr)) {
      case Record::kLocal:
        if (byMainPart && kind == extension) {
          if (entry.IsNamed("word/document.xml")) kind = u"docx";
          else if (entry.IsNamed("xl/workbook.xml")) kind = u"xlsx";
          else if (entry.IsNamed("ppt/presentation.xml")) kind = u"pptx";
        }
        at = next;
        break;
      case Record::kOther:
        at = next;
        break;
      case Record::kEnd:
        SetMeasuredSize(next, kind);
        return 1;
      case Record::kBad:
        return 0;
    }
  }
}

int CZipScanner::OfficeWalk(uint64_t at) {
  // First stage: local file headers up to and including "_rels/.rels". Anything else first (the central
  // directory, damage, the end of the medium) means the entries are not in the Office order: reject.
  LocalEntry entry;
  uint64_t next = 0;
  do {
    if (ReadRecord(at, next, &entry) != Record::kLocal) return 0;
    at = next;
  } while (!entry.NameTestsEqual("_rels/.rels"));

  // The entry right after it names the main part's relationships, which decide the kind.
  if (ReadRecord(at, next, &entry) != Record::kLocal) return 0;
  std::u16string kind;
  if (entry.NameTestsEqual("word/_rels/document.xml.rels")) kind = u"docx";
  else if (entry.NameTestsEqual("xl/_rels/workbook.xml.rels")) kind = u"xlsx";
  else if (entry.NameTestsEqual("ppt/slides/_rels/slide1.xml.rels")) kind = u"pptx";
  else return 0;
  return PlainWalk(next, kind);
}

CZipScanner::Record CZipScanner::ReadRecord(uint64_t at, uint64_t& next, LocalEntry* entry) {
  uint8_t sig[4];
  if (!ReadFileBytes(at, sig, sizeof sig) || !IsPK(sig)) return Record::kBad;

  if (IsType(sig, 3, 4)) return ReadLocalEntry(at, next, entry) ? Record::kLocal : Record::kBad;
  if (IsType(sig, 1, 2)) {  // central directory file header
    uint16_t name = 0, extra = 0, comment = 0;
    if (!LoadFileLE16(at + 28, name) || !LoadFileLE16(at + 30, extra) || !LoadFileLE16(at + 32, comment))
      return Record::kBad;
    next = at + 46 + name + extra + comment;
    return Record::kOther;
  }
  if (IsType(sig, 5, 6)) {  // end of central directory record: the archive ends with its comment
    uint16_t comment = 0;
    if (!LoadFileLE16(at + 20, comment)) return Record::kBad;
    next = at + 22 + comment;
    return FileOffsetOnMedium(next - 1) ? Record::kEnd : Record::kBad;
  }
  if (IsType(sig, 6, 6)) {  // ZIP64 end of central directory record: 12 bytes and the size it states
    uint64_t size = 0;
    if (!LoadFileLE64(at + 4, size) || size < 44 || size > AvailableBytes()) return Record::kBad;
    next = at + 12 + size;
    return Record::kOther;
  }
  if (IsType(sig, 6, 7)) {  // ZIP64 end of central directory locator
    next = at + 20;
    return Record::kOther;
  }
  if (IsType(sig, 5, 5)) {  // digital signature
    uint16_t size = 0;
    if (!LoadFileLE16(at + 4, size)) return Record::kBad;
    next = at + 6 + size;
    return Record::kOther;
  }
  if (IsType(sig, 6, 8)) {  // archive extra data record
    uint32_t size = 0;
    if (!LoadFileLE32(at + 4, size)) return Record::kBad;
    next = at + 8 + uint64_t(size);
    return Record::kOther;
  }
  if (IsType(sig, 7, 8)) {  // a data descriptor after an entry whose header did not announce one
    for (uint64_t length : {16u, 24u}) {
      if (RecordSignatureAt(at + length)) {
        next = at + length;
        return Record::kOther;
      }
    }
  }
  return Record::kBad;  // damaged, or a record this walk does not know
}

bool CZipScanner::ReadLocalEntry(uint64_t at, uint64_t& end, LocalEntry* entry) {
  uint8_t h[30];
  if (!ReadFileBytes(at, h, sizeof h)) return false;
  const uint16_t flags = LoadLE16(h + 6);
  const uint32_t compressed = LoadLE32(h + 18);
  const uint32_t uncompressed = LoadLE32(h + 22);
  const uint16_t nameLength = LoadLE16(h + 26);
  const uint16_t extraLength = LoadLE16(h + 28);
  if (entry) {
    char name[kNameBytes];
    const size_t n = std::min<size_t>(nameLength, kNameBytes);
    if (!ReadFileBytes(at + 30, name, n)) return false;
    entry->m_strName.assign(name, n);
    entry->m_nNameLength = nameLength;
  }
  const uint64_t dataStart = at + 30 + nameLength + extraLength;

  if (flags & kFlagDataDescriptor) return FindDescriptor(dataStart, compressed, end);
  uint64_t size = compressed;
  if (compressed == kSizeInZip64 &&
      !Zip64CompressedSize(at + 30 + nameLength, extraLength, uncompressed == kSizeInZip64, size))
    return false;
  end = dataStart + size;
  return true;
}

bool CZipScanner::Zip64CompressedSize(uint64_t extraAt, uint16_t extraLength, bool hasUncompressed,
                                      uint64_t& size) {
  // The ZIP64 extra field holds the 64-bit sizes whose 32-bit fields are 0xFFFFFFFF: the uncompressed size
  // first, then the compressed size.
  uint64_t pos = extraAt;
  const uint64_t end = extraAt + extraLength;
  while (pos + 4 <= end) {
    uint16_t id = 0, length = 0;
    if (!LoadFileLE16(pos, id) || !LoadFileLE16(pos + 2, length)) return false;
    if (id == kZip64ExtraId) {
      const uint64_t offset = hasUncompressed ? 8 : 0;
      if (offset + 8 > length || pos + 4 + offset + 8 > end) return false;
      return LoadFileLE64(pos + 4 + offset, size);
    }
    pos += 4 + uint64_t(length);
  }
  return false;
}

bool CZipScanner::RecordSignatureAt(uint64_t at) {
  uint8_t sig[4];
  if (!ReadFileBytes(at, sig, sizeof sig) || !IsPK(sig)) return false;
  return IsType(sig, 3, 4) || IsType(sig, 1, 2) || IsType(sig, 5, 6) || IsType(sig, 6, 6) ||
         IsType(sig, 6, 8) || IsType(sig, 5, 5);
}

bool CZipScanner::DescriptorAt(uint64_t dataStart, uint64_t at, uint64_t& end) {
  const uint64_t compressed = at - dataStart;
  end = 0;
  uint8_t d[24];
  if (!ReadFileBytes(at, d, 4)) return false;
  // With the optional signature "PK" 7 8: CRC, then the sizes (4 or 8 bytes each).
  if (IsPK(d) && IsType(d, 7, 8) && ReadFileBytes(at, d, 24)) {
    if (LoadLE32(d + 8) == compressed && RecordSignatureAt(at + 16)) end = at + 16;
    else if (LoadLE64(d + 8) == compressed && RecordSignatureAt(at + 24)) end = at + 24;
    if (end > at) return true;
  }
  if (ReadFileBytes(at, d, 20)) {
    if (LoadLE32(d + 4) == compressed && RecordSignatureAt(at + 12)) end = at + 12;
    else if (LoadLE64(d + 4) == compressed && RecordSignatureAt(at + 20)) end = at + 20;
  }
  return end > at;
}

bool CZipScanner::FindDescriptor(uint64_t dataStart, uint32_t sizeHint, uint64_t& end) {
  // Writers that know the size also put it in the local header: look there first.
  if (sizeHint != 0 && sizeHint != kSizeInZip64 && DescriptorAt(dataStart, dataStart + sizeHint, end))
    return true;

  // Otherwise every "PK" after the data start is a candidate: either the descriptor's own signature, or
  // the next record's, with a descriptor without signature (12 or 20 bytes) right before it. A candidate
  // holds only when the descriptor states exactly the bytes from the data start to itself and a record
  // follows it.
  const uint64_t available = AvailableBytes();
  const uint64_t limit = std::min(available, dataStart + kDescriptorSearchLimit + 24);
  auto read = [this](uint64_t o, size_t n, uint8_t* scratch) { return MapFileBytes(o, n, scratch); };
  auto cancel = [this] { return CancelRequested(); };
  for (uint64_t from = dataStart;;) {
    const FileSearchHit hit = FindInFile(read, cancel, from, limit, available, "PK");
    if (!hit.m_bFound) return false;
    const uint64_t p = hit.m_nOffset;
    uint8_t type[2] = {};
    if (!ReadFileBytes(p + 2, type, 2)) return false;
    if (type[0] == 7 && type[1] == 8) {
      if (DescriptorAt(dataStart, p, end)) return true;
    } else if (RecordSignatureAt(p)) {
      for (uint64_t length : {12u, 20u})
        if (p >= dataStart + length && DescriptorAt(dataStart, p - length, end) && end == p) return true;
    }
    from = p + 1;
  }
}

}  // namespace kovra
