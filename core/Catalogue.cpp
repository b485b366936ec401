#include "core/Catalogue.h"

#include <algorithm>
#include <cctype>

namespace kovra {

const std::array<const char*, 3> kCatalogueGroups = {"Images", "Audio/Video", "Docs"};

// Catalogue order is binding: it orders scanners with equal signatures.
const std::array<CatalogueRow, kCatalogueRows> kCatalogue = {
    CatalogueRow{"Images", "BMP", "CBmpScanner", ".bmp"},
    CatalogueRow{"Images", "JPG", "CJpegScanner", ".jpg"},
    CatalogueRow{"Images", "PNG", "CPngScanner", ".png"},
    CatalogueRow{"Images", "GIF", "CGifScanner", ".gif"},
    CatalogueRow{"Images", "TIF", "CTiffScanner", ".tif"},
    CatalogueRow{"Images", "TIFF", "CTiffScanner", ".tiff"},
    CatalogueRow{"Images", "DNG", "CTiffScanner", ".dng"},
    CatalogueRow{"Images", "PEF", "CTiffScanner", ".pef"},
    CatalogueRow{"Images", "NEF", "CTiffScanner", ".nef"},
    CatalogueRow{"Images", "ARW", "CTiffScanner", ".arw"},
    CatalogueRow{"Images", "3FR", "CTiffScanner", ".3fr"},
    CatalogueRow{"Images", "ORF", "CORFScanner", ".orf"},
    CatalogueRow{"Images", "RAW", "CORFScanner", ".raw"},
    CatalogueRow{"Images", "RW2", "CORFScanner", ".raw2"},
    CatalogueRow{"Images", "CR2", "CTiffScanner", ".cr2"},
    CatalogueRow{"Images", "CRW", "CTiffScanner", ".crw"},
    CatalogueRow{"Images", "SR2", "CTiffScanner", ".sr2"},
    CatalogueRow{"Images", "MEF", "CTiffScanner", ".mef"},
    CatalogueRow{"Images", "RICOH", "CTiffScanner", ".ricoh"},
    CatalogueRow{"Images", "MRW", "CMRWScanner", ".mrw"},
    CatalogueRow{"Images", "RAF", "CRAFScanner", ".raf"},
    CatalogueRow{"Images", "X3F", "CX3FScanner", ".x3f"},
    CatalogueRow{"Images", "EIP", "CZipScanner", ".eip"},
    CatalogueRow{"Images", "IIQ", "CTiffScanner", ".iiq"},
    CatalogueRow{"Audio/Video", "RA", "CRAScanner", ".ra"},
    CatalogueRow{"Audio/Video", "RAM", "CRAScanner", ".ram"},
    CatalogueRow{"Audio/Video", "RM", "CRMScanner", ".rm"},
    CatalogueRow{"Audio/Video", "WAV", "CAVIScanner", ".wav"},
    CatalogueRow{"Audio/Video", "MOV", "CMOVScanner", ".mov"},
    CatalogueRow{"Audio/Video", "AVI", "CAVIScanner", ".avi"},
    CatalogueRow{"Audio/Video", "ASF", "CASFScanner", ".asf"},
    CatalogueRow{"Audio/Video", "AIFF", "CAIFFScanner", ".aiff"},
    CatalogueRow{"Audio/Video", "WMA", "CASFScanner", ".wma"},
    CatalogueRow{"Audio/Video", "WMV", "CASFScanner", ".wmv"},
    CatalogueRow{"Audio/Video", "AIF", "CAIFFScanner", ".aif"},
    CatalogueRow{"Audio/Video", "MP4", "CMPEGScanner", ".mp4"},
    CatalogueRow{"Audio/Video", "M4V", "CMPEGScanner", ".m4v"},
    CatalogueRow{"Audio/Video", "M4A", "CMPEGScanner", ".m4a"},
    CatalogueRow{"Audio/Video", "3GP", "CMPEGScanner", ".3gp"},
    CatalogueRow{"Audio/Video", "3GPP", "CMPEGScanner", ".3gpp"},
    CatalogueRow{"Audio/Video", "QT", "CMPEGScanner", ".qt"},
    CatalogueRow{"Audio/Video", "OGG", "COGGScanner", ".ogg"},
    CatalogueRow{"Audio/Video", "MID", "CMIDIScanner", ".mid"},
    CatalogueRow{"Audio/Video", "MIDI", "CMIDIScanner", ".midi"},
    CatalogueRow{"Audio/Video", "AU", "CAUScanner", ".au"},
    CatalogueRow{"Audio/Video", "SND", "CAUScanner", ".snd"},
    CatalogueRow{"Audio/Video", "FLV", "CFLVScanner", ".flv"},
    CatalogueRow{"Audio/Video", "XVID", "CAVIScanner", ".xvid"},
    CatalogueRow{"Audio/Video", "DIVX", "CAVIScanner", ".divx"},
    CatalogueRow{"Audio/Video", "SWF", "CSWFScanner", ".swf"},
    CatalogueRow{"Audio/Video", "MP3", "CMP3Scanner", ".mp3"},
    CatalogueRow{"Docs", "PPT", "COfficeScan", ".ppt"},
    CatalogueRow{"Docs", "DOC", "COfficeScan", ".doc"},
    CatalogueRow{"Docs", "XLS", "COfficeScan", ".xls"},
    CatalogueRow{"Docs", "VSD", "COfficeScan", ".vsd"},
    CatalogueRow{"Docs", "PPTX", "CZipScanner", ".pptx"},
    CatalogueRow{"Docs", "DOCX", "CZipScanner", ".docx"},
    CatalogueRow{"Docs", "XLSX", "CZipScanner", ".xlsx"},
    CatalogueRow{"Docs", "ZIP", "CZipScanner", ".zip"},
    CatalogueRow{"Docs", "PDF", "CPdFormat", ".pdf"},
    CatalogueRow{"Docs", "RAR", "CRARScanner", ".rar"},
};

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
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

CFormatTree::CFormatTree(const ScannerFactory& factory) {
  m_pTop = MakeGroupRow("File Formats", nullptr);
  for (const char* group : kCatalogueGroups) {
    auto groupRow = MakeGroupRow(group, m_pTop.get());
    for (const CatalogueRow& cat : kCatalogue) {
      if (std::string_view(cat.m_pszGroup) != group) continue;
      auto row = std::make_unique<Row>();
      row->m_strLabel = cat.m_pszLabel;
      row->m_pCatalogueRow = &cat;
      row->m_pScanner = factory ? factory(cat.m_pszClass) : nullptr;
      if (row->m_pScanner) {
        row->m_pScanner->m_pszClassName = cat.m_pszClass;
      } else {
        row->m_bAvailable = false;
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
    if (!row->m_pScanner || row->State() == 0) {
      row->m_pScanner.reset();
      continue;
    }
    if (!row->IsGroup() && row->m_bAvailable) {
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
  m_pTop = std::move(top.front());
}

}  // namespace kovra
