/*
 * Turns conditions into text and back by their position in one table, and finds a node's details
 * through the record number it carries into its tree's store.
 */
#include "core/NodeDetails.h"

#include <array>

#include "core/ResultNode.h"

namespace kovra {
namespace {

// Indexed by the value of ECondition, so the order must match the enum; entries stay lower-case
// with spaces because SameName folds only the other text.
constexpr std::array<const char*, kConditionCount> kConditionNames = {
    "unknown", "good", "damaged", "unchecked", "whole", "rebuilt", "partly overwritten", "overwritten"};

bool SameName(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c == '-' || c == '_') c = ' ';
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace

const char* ConditionName(ECondition condition) {
  const auto index = size_t(condition);
  // A value past the table, such as 8, reads as "unknown".
  return index < kConditionNames.size() ? kConditionNames[index] : kConditionNames[0];
}

bool ParseConditionName(std::string_view text, ECondition& condition) {
  for (size_t i = 0; i < kConditionNames.size(); ++i) {
    if (SameName(text, kConditionNames[i])) {
      condition = ECondition(i);
      return true;
    }
  }
  // `condition` keeps its earlier value here.
  return false;
}

const NodeDetails* FindNodeDetails(const ResultNode& node) {
  // Record number 0 means none; a lookup never adds a record.
  return node.m_nDetails && node.m_pStore ? &node.m_pStore->DetailsAt(node.m_nDetails) : nullptr;
}

NodeDetails& NodeDetailsOf(ResultNode& node) {
  CNodeStore& store = node.Store();
  // The number is kept in the node, so later calls reach the same record.
  if (!node.m_nDetails) node.m_nDetails = store.AddDetails();
  return store.DetailsAt(node.m_nDetails);
}

ECondition ConditionOf(const ResultNode& node) {
  const NodeDetails* details = FindNodeDetails(node);
  return details ? details->m_nCondition : ECondition::Unknown;
}

}  // namespace kovra
