/*
 * Builds the format tree from catalogue rows, keeps its check boxes consistent and finally hands
 * the ticked scanners to a scan. Each row's check state is stored in its scanner object, so rows
 * that detect nothing carry a dummy one. ToggleCheck writes these states; CollectSelectedScanners
 * reads them and moves scanners out, so it comes last: State() dereferences a scanner the row may
 * no longer have.
 */
#include "core/Catalogue.h"

#include <algorithm>
#include <cctype>

namespace kovra {

const std::array<const char*, 3> kCatalogueGroups = {"Images", "Audio/Video", "Docs"};

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because this form of std::equal reads as many characters from b as a
  // has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter: tolower is undefined for negative values, which a plain char above
           // 127 can be.
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

std::unique_ptr<CFormatTree::Row> MakeGroupRow(std::string label, CFormatTree::Row* parent) {
  auto row = std::make_unique<CFormatTree::Row>();
  row->m_strLabel = std::move(label);
  row->m_pScanner = std::make_unique<CDummyScanner>();
  row->m_pParent = parent;
  return row;
}

void SetSubtree(CFormatTree::Row& row, uint8_t state) {
  row.m_pScanner->m_nSelectState = state;
  for (auto& c : row.m_children) SetSubtree(*c, state);
}

}  // namespace

bool CatalogueRow::HasName(std::string_view extension) const {
  for (const char* name : m_names)
    if (name && EqualsNoCase(name, extension)) return true;
  return false;
}

const CatalogueRow* RowWithName(std::span<const CatalogueRow> rows, std::string_view extension) {
  for (const CatalogueRow& row : rows)
    if (row.HasName(extension)) return &row;
  return nullptr;
}

CFormatTree::CFormatTree(std::span<const CatalogueRow> rows, const ScannerFactory& factory) {
  m_pTop = MakeGroupRow("File Formats", nullptr);
  for (const char* group : kCatalogueGroups) {
    auto groupRow = MakeGroupRow(group, m_pTop.get());
    for (const CatalogueRow& cat : rows) {
      // Compares text, not pointers. A row whose group is not in kCatalogueGroups gets no place in
      // the tree.
      if (std::string_view(cat.m_pszGroup) != group) continue;
      auto row = std::make_unique<Row>();
      row->m_strLabel = cat.m_pszLabel;
      row->m_pCatalogueRow = &cat;
      row->m_pScanner = factory ? factory(cat) : cat.m_pClass->m_fnCreate();
      if (row->m_pScanner) {
        row->m_pScanner->m_pszClassName = cat.m_pClass->m_pszName;
      } else {
        row->m_bAvailable = false;
        // State() and SetSubtree dereference m_pScanner untested, so even an unavailable row needs
        // an object here.
        row->m_pScanner = std::make_unique<CDummyScanner>();
      }
      row->m_pParent = groupRow.get();
      groupRow->m_children.push_back(std::move(row));
    }
    m_pTop->m_children.push_back(std::move(groupRow));
  }
}

CFormatTree::Row* CFormatTree::FindRow(std::string_view name) {
  if (EqualsNoCase(name, m_pTop->m_strLabel)) return m_pTop.get();
  for (auto& g : m_pTop->m_children) {
    if (EqualsNoCase(name, g->m_strLabel)) return g.get();
    for (auto& r : g->m_children)
      if (EqualsNoCase(name, r->m_strLabel)) return r.get();
  }
  return nullptr;
}

std::vector<CFormatTree::Row*> CFormatTree::FormatRows() {
  std::vector<Row*> rows;
  for (auto& g : m_pTop->m_children)
    for (auto& r : g->m_children) rows.push_back(r.get());
  return rows;
}

void CFormatTree::ToggleCheck(Row& row) {
  const bool checking = row.State() == 0;
  SetSubtree(row, checking ? 1 : 0);
  // Goes from the nearest ancestor up, since each level is derived from its children's fresh
  // states. Ticking the last open format of "Images" makes that group 1, but the root becomes 2
  // while "Docs" is still 0.
  for (Row* a = row.m_pParent; a; a = a->m_pParent) {
    uint8_t state = checking ? 1 : 0;
    for (auto& c : a->m_children) {
      if (checking && c->State() != 1) state = 2;
      if (!checking && c->State() != 0) state = 2;
    }
    a->m_pScanner->m_nSelectState = state;
  }
}

namespace {

void Collect(std::vector<std::unique_ptr<CFormatTree::Row>>& rows, CScannerList& list,
             NIMB_CDiskStorageMd* storage, ScanState* state) {
  for (auto& row : rows) {
    // Only 0 ends the descent; a partly checked group (2) must be entered to reach its ticked
    // formats.
    if (!row->m_pScanner || row->State() == 0) {
      row->m_pScanner.reset();
      continue;
    }
    if (!row->IsGroup() && row->m_bAvailable) {
      // Attach comes first, as the next line gives the scanner away.
      row->m_pScanner->Attach(storage, state);
      list.Insert(std::move(row->m_pScanner));
    }
    Collect(row->m_children, list, storage, state);
  }
}

}  // namespace

void CFormatTree::CollectSelectedScanners(CScannerList& list, NIMB_CDiskStorageMd* storage, ScanState* state) {
  std::vector<std::unique_ptr<Row>> top;
  top.push_back(std::move(m_pTop));
  Collect(top, list, storage, state);
  // Collect works on a vector of rows, so the root is lent to one and has to be put back.
  m_pTop = std::move(top.front());
}

}  // namespace kovra
