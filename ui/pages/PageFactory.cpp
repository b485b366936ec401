// The page and command strip of every page kind. The page host creates them here, and only here.
#include "ui/shell/PageHost.h"
#include "ui/pages/DriveListingWnd.h"
#include "ui/pages/FileFormatSelectionWnd.h"
#include "ui/pages/HomeWnd.h"
#include "ui/pages/ScanWnd.h"
#include "ui/pages/TreeListWnd.h"

namespace kovra {

// Returns a new page created under the given parent, or null for PageKind::None. A new kind needs
// a case both here and in CreateCommandStrip, or it gets no page or no strip.
NIMB_CPage* CreatePage(PageKind kind, NIMB_CPlatForm* host, QWidget* parent) {
  switch (kind) {
    case PageKind::Home: return new NIMB_CHomeWnd(host, parent);
    case PageKind::Drives: return new NIMB_CDriveListingWnd(host, parent);
    case PageKind::Formats: return new NIMB_CFileFormatSelectionWnd(host, parent);
    case PageKind::Scan: return new NIMB_CScanWnd(host, parent);
    case PageKind::Results: return new NIMB_CTreeListWnd(host, parent);
    // Listed by name instead of a default label, so a compiler that warns about unhandled
    // enumerators can point out a kind added later.
    case PageKind::None: break;
  }
  return nullptr;
}

// Mirrors CreatePage kind by kind, so that a page and its strip match; null for PageKind::None.
NIMB_CCommandStrip* CreateCommandStrip(PageKind kind, NIMB_CPlatForm* host, QWidget* parent) {
  switch (kind) {
    case PageKind::Home: return new NIMB_CHomeCmdWnd(host, parent);
    case PageKind::Drives: return new NIMB_CDriveListCmdWnd(host, parent);
    case PageKind::Formats: return new NIMB_CFileFormatSelCmdWnd(host, parent);
    case PageKind::Scan: return new NIMB_CScanCmdWnd(host, parent);
    case PageKind::Results: return new NIMB_CTreeListCmdWnd(host, parent);
    case PageKind::None: break;
  }
  return nullptr;
}

}  // namespace kovra
