#pragma once
// The filters of the results page: which files the item list shows, and so which files marks and totals
// take in. A folder always passes (it leads to what it holds); a file passes when it meets every filter
// that is set. Pure functions over the result tree; user interface thread only.
#include <cstdint>
#include <string_view>

#include <QDate>

#include "core/NodeDetails.h"
#include "core/ResultNode.h"

namespace kovra {

// What a file is, by its name's extension: one table for carved finds and file-system entries alike.
enum class EFileKind : uint8_t { Photo, Raw, Video, Audio, Document, Other };
constexpr int kFileKindCount = 6;
EFileKind FileKindOf(std::u16string_view name);
// "Photos", "RAW", "Videos", "Audio", "Documents", "Other".
const char* FileKindName(EFileKind kind);

struct ResultFilter {
  enum class EState : uint8_t { Any, Deleted, Existing };

  uint8_t m_nKinds = 0;               // one bit per EFileKind; 0 = any kind
  uint64_t m_nMinSize = 0;            // bytes; 0 = no lower bound
  uint64_t m_nMaxSize = UINT64_MAX;   // bytes; UINT64_MAX = no upper bound
  QDate m_from;                       // first day shown; invalid = no lower bound
  QDate m_to;                         // last day shown; invalid = no upper bound
  EState m_nState = EState::Any;      // deleted (not present on the medium) or existing entries
  uint16_t m_nConditions = 0;         // one bit per ECondition value; 0 = any condition

  // Some filter is set.
  bool Active() const;
  bool Accepts(const ResultNode& node) const;
  bool operator==(const ResultFilter&) const = default;
};

}  // namespace kovra
