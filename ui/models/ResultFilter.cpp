/*
 * Decides for one result node at a time whether the set filters let it through, and sorts names
 * into kinds by their extension. Accepts runs its tests one after another and stops at the first
 * that fails; the date test, which has to work out the node's modification day, comes last. Kinds
 * and conditions become bit positions that are tested against the filter's masks. No call changes
 * the node or the filter.
 */
#include "ui/models/ResultFilter.h"

#include <array>
#include <string>

#include "ui/models/ResultFormat.h"

namespace kovra {
namespace {

struct KindRow {
  // Without the dot and in lower case, since FileKindOf compares it exactly with an extension it
  // has already lowered; an entry with a capital letter would never match.
  const char* m_pszExtension;
  EFileKind m_nKind;
};

// Extensions in lower case. Anything not listed is Other.
constexpr std::array kKinds = {
    KindRow{"jpg", EFileKind::Photo},      KindRow{"jpeg", EFileKind::Photo},     KindRow{"jpe", EFileKind::Photo},
    KindRow{"jfif", EFileKind::Photo},     KindRow{"png", EFileKind::Photo},      KindRow{"gif", EFileKind::Photo},
    KindRow{"bmp", EFileKind::Photo},      KindRow{"tif", EFileKind::Photo},      KindRow{"tiff", EFileKind::Photo},
    KindRow{"heic", EFileKind::Photo},     KindRow{"heif", EFileKind::Photo},     KindRow{"avif", EFileKind::Photo},
    KindRow{"webp", EFileKind::Photo},     KindRow{"jxl", EFileKind::Photo},      KindRow{"psd", EFileKind::Photo},
    KindRow{"ico", EFileKind::Photo},      KindRow{"mng", EFileKind::Photo},      KindRow{"pcx", EFileKind::Photo},
    KindRow{"cr2", EFileKind::Raw},        KindRow{"cr3", EFileKind::Raw},        KindRow{"crw", EFileKind::Raw},
    KindRow{"nef", EFileKind::Raw},        KindRow{"nrw", EFileKind::Raw},        KindRow{"arw", EFileKind::Raw},
    KindRow{"srf", EFileKind::Raw},        KindRow{"sr2", EFileKind::Raw},        KindRow{"orf", EFileKind::Raw},
    KindRow{"rw2", EFileKind::Raw},        KindRow{"raf", EFileKind::Raw},        KindRow{"pef", EFileKind::Raw},
    KindRow{"dng", EFileKind::Raw},        KindRow{"3fr", EFileKind::Raw},        KindRow{"mef", EFileKind::Raw},
    KindRow{"mrw", EFileKind::Raw},        KindRow{"x3f", EFileKind::Raw},        KindRow{"kdc", EFileKind::Raw},
    KindRow{"dcr", EFileKind::Raw},        KindRow{"k25", EFileKind::Raw},        KindRow{"raw", EFileKind::Raw},
    KindRow{"rwl", EFileKind::Raw},        KindRow{"iiq", EFileKind::Raw},        KindRow{"srw", EFileKind::Raw},
    KindRow{"erf", EFileKind::Raw},        KindRow{"mos", EFileKind::Raw},        KindRow{"eip", EFileKind::Raw},
    KindRow{"ari", EFileKind::Raw},        KindRow{"fff", EFileKind::Raw},        KindRow{"gpr", EFileKind::Raw},
    KindRow{"mp4", EFileKind::Video},      KindRow{"m4v", EFileKind::Video},      KindRow{"mov", EFileKind::Video},
    KindRow{"qt", EFileKind::Video},       KindRow{"3gp", EFileKind::Video},      KindRow{"3gpp", EFileKind::Video},
    KindRow{"3g2", EFileKind::Video},      KindRow{"avi", EFileKind::Video},      KindRow{"divx", EFileKind::Video},
    KindRow{"xvid", EFileKind::Video},     KindRow{"wmv", EFileKind::Video},      KindRow{"asf", EFileKind::Video},
    KindRow{"flv", EFileKind::Video},      KindRow{"f4v", EFileKind::Video},      KindRow{"swf", EFileKind::Video},
    KindRow{"mkv", EFileKind::Video},      KindRow{"webm", EFileKind::Video},     KindRow{"mts", EFileKind::Video},
    KindRow{"m2ts", EFileKind::Video},     KindRow{"mpg", EFileKind::Video},      KindRow{"mpeg", EFileKind::Video},
    KindRow{"vob", EFileKind::Video},      KindRow{"rm", EFileKind::Video},       KindRow{"rmvb", EFileKind::Video},
    KindRow{"mp3", EFileKind::Audio},      KindRow{"wav", EFileKind::Audio},      KindRow{"wma", EFileKind::Audio},
    KindRow{"m4a", EFileKind::Audio},      KindRow{"aac", EFileKind::Audio},      KindRow{"ogg", EFileKind::Audio},
    KindRow{"oga", EFileKind::Audio},      KindRow{"opus", EFileKind::Audio},     KindRow{"flac", EFileKind::Audio},
    KindRow{"aif", EFileKind::Audio},      KindRow{"aiff", EFileKind::Audio},     KindRow{"au", EFileKind::Audio},
    KindRow{"snd", EFileKind::Audio},      KindRow{"mid", EFileKind::Audio},      KindRow{"midi", EFileKind::Audio},
    KindRow{"ra", EFileKind::Audio},       KindRow{"ram", EFileKind::Audio},      KindRow{"amr", EFileKind::Audio},
    KindRow{"doc", EFileKind::Document},   KindRow{"docx", EFileKind::Document},  KindRow{"docm", EFileKind::Document},
    KindRow{"xls", EFileKind::Document},   KindRow{"xlsx", EFileKind::Document},  KindRow{"xlsm", EFileKind::Document},
    KindRow{"ppt", EFileKind::Document},   KindRow{"pptx", EFileKind::Document},  KindRow{"pptm", EFileKind::Document},
    KindRow{"pdf", EFileKind::Document},   KindRow{"odt", EFileKind::Document},   KindRow{"ods", EFileKind::Document},
    KindRow{"odp", EFileKind::Document},   KindRow{"odg", EFileKind::Document},   KindRow{"epub", EFileKind::Document},
    KindRow{"rtf", EFileKind::Document},   KindRow{"txt", EFileKind::Document},   KindRow{"csv", EFileKind::Document},
    KindRow{"msg", EFileKind::Document},   KindRow{"pub", EFileKind::Document},   KindRow{"vsd", EFileKind::Document},
};

}  // namespace

// Takes what follows the last dot: "a.tar.gz" is looked up as "gz" and gives Other, while ".jpg"
// counts as a photo though nothing stands before its dot.
EFileKind FileKindOf(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  // No dot, a dot at the very end or more than 8 characters after it means Other. The longest
  // entries in the table have 4 characters, so the limit loses no match; a new entry longer than 8
  // would need it raised.
  if (dot == std::u16string_view::npos || dot + 1 >= name.size() || name.size() - dot - 1 > 8) return EFileKind::Other;
  std::string extension;
  for (char16_t c : name.substr(dot + 1)) {
    // Must come before the narrowing to char below: U+016A cut to its low byte would become 'j'
    // and could make a foreign name match a listed extension.
    if (c >= 0x80) return EFileKind::Other;
    extension.push_back(char(c >= u'A' && c <= u'Z' ? c + 32 : c));
  }
  for (const KindRow& row : kKinds)
    if (extension == row.m_pszExtension) return row.m_nKind;
  return EFileKind::Other;
}

// Indexed by the enum's value, so the strings must stand in the order of EFileKind; a value
// outside the enum would read past the array.
const char* FileKindName(EFileKind kind) {
  static const char* const kNames[kFileKindCount] = {"Photos", "RAW", "Videos", "Audio", "Documents", "Other"};
  return kNames[size_t(kind)];
}

// Compares every field with a fresh filter's, so a new field counts as set as soon as it differs
// from its default.
bool ResultFilter::Active() const { return *this != ResultFilter{}; }

bool ResultFilter::Accepts(const ResultNode& node) const {
  if (node.IsFolder()) return true;
  // With a mask of 5, photos (1u << 0 = 1) and videos (1u << 2 = 4) pass, while a RAW file gives
  // 1u << 1 = 2, and 5 & 2 is 0.
  if (m_nKinds && !(m_nKinds & (1u << unsigned(FileKindOf(node.Name()))))) return false;
  // Both bounds are inclusive, and the defaults 0 and UINT64_MAX let every size pass, so an unset
  // bound needs no test of its own.
  if (node.m_nSize < m_nMinSize || node.m_nSize > m_nMaxSize) return false;
  // Refuses the file when its present bit and the wish for existing entries disagree.
  if (m_nState != EState::Any && ((node.m_nAttributes & kAttrPresent) != 0) != (m_nState == EState::Existing))
    return false;
  if (m_nConditions && !(m_nConditions & (1u << unsigned(ConditionOf(node))))) return false;
  if (m_from.isValid() || m_to.isValid()) {
    const QDate day = ModifiedDateOf(node);
    // An undated file is refused as soon as either bound is set; the first and last day themselves
    // pass.
    if (!day.isValid() || (m_from.isValid() && day < m_from) || (m_to.isValid() && day > m_to)) return false;
  }
  return true;
}

}  // namespace kovra
