#pragma once
// ZIP archives, named by what they hold: Office Open XML documents ("docx", "xlsx", "pptx", told by the
// entries right after "[Content_Types].xml" and "_rels/.rels"), image packages whose first entry is
// "0.IIQ" ("eip"), e-books and OpenDocument files whose first entry is a stored "mimetype" naming them
// ("epub", "odt", "ods", "odp", "odg"), and any other archive ("zip"). The length comes from walking the
// records from the first local file header to the end of central directory record, which ends the archive
// with its comment.
//
// Positions are 64-bit byte offsets from the archive's first byte; fields are little-endian. Every walk
// step moves forward, and every record it reads lies on the medium, so the walks end.
#include <string>
#include <string_view>

#include "core/BaseScanner.h"

namespace kovra {

class CZipScanner : public CBaseScanner {
 public:
  // How far past an entry's data start the search for its data descriptor goes: a descriptor's 32-bit
  // size cannot describe more, and a streamed ZIP64 entry larger than this is not followed.
  static constexpr uint64_t kDescriptorSearchLimit = uint64_t(1) << 32;

  CZipScanner();
  int MatchHeader(const uint8_t* sector, uint32_t chunkStartSector, int32_t indexInChunk) override;
  int MeasureFile(const uint8_t* sector) override;
  void CandidateFirstBytes(std::bitset<256>& bytes) const override { bytes.set('P'); }

  // An entry name "tests equal" to a literal when it equals it or is a leading part of it (so an empty
  // name tests equal to every literal).
  static bool NameTestsEqual(std::string_view name, std::string_view literal);

 private:
  enum class Record { kLocal, kOther, kEnd, kBad };
  struct LocalEntry {
    std::string m_strName;  // the name when it is at most kNameBytes long, else its first kNameBytes bytes
    uint16_t m_nNameLength = 0;
    bool NameTestsEqual(std::string_view literal) const {
      return m_nNameLength <= literal.size() && CZipScanner::NameTestsEqual(m_strName, literal);
    }
    bool IsNamed(std::string_view literal) const { return m_nNameLength == literal.size() && m_strName == literal; }
  };
  static constexpr size_t kNameBytes = 32;  // the longest literal that names are tested against

  // Reads the record at `at`: its kind, the position of the record after it (kLocal, kOther), or the
  // archive's length (kEnd). `entry` receives a local header's name.
  Record ReadRecord(uint64_t at, uint64_t& next, LocalEntry* entry);
  // The end of the local file header at `at` with its data (and its data descriptor, if any).
  bool ReadLocalEntry(uint64_t at, uint64_t& end, LocalEntry* entry);
  bool Zip64CompressedSize(uint64_t extraAt, uint16_t extraLength, bool hasUncompressed, uint64_t& size);
  // Finds the data descriptor of an entry whose sizes follow its data; `end` is the position after it.
  bool FindDescriptor(uint64_t dataStart, uint32_t sizeHint, uint64_t& end);
  // Is there a data descriptor at `at` whose compressed size is at - dataStart and after which a record
  // begins? Tries the four forms (with or without signature, 32- or 64-bit sizes).
  bool DescriptorAt(uint64_t dataStart, uint64_t at, uint64_t& end);
  bool RecordSignatureAt(uint64_t at);
  uint64_t AvailableBytes() const;

  // From the record at `at` to the end record; sets the result fields with `extension` on success. With
  // `byMainPart` (an archive that begins with "[Content_Types].xml" but whose entries are not in the order
  // OfficeWalk takes) the first main part met names it instead: "word/document.xml" docx,
  // "xl/workbook.xml" xlsx, "ppt/presentation.xml" pptx.
  int PlainWalk(uint64_t at, const std::u16string& extension, bool byMainPart = false);
  int OfficeWalk(uint64_t at);
};

}  // namespace kovra
