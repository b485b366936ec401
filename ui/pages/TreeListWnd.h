#pragma once
// The results page: a row of filters (kind, size, date, state, condition) above the folder tree on the left
// and the items of the chosen folder on the right (with a header line naming the folder, its item count and
// a quick filter box); a line above them when the scan was stopped before its end; "Next" (recover the marked
// items, enabled while something is marked) and "Back" on the page host; and its command strip with Mark
// All, Unmark All and find by extension.
//
// Both views read the process's result tree (g_pResultRoot) through CResultTreeModel; the page changes
// nothing in the tree but marks. The tree's row tables and the totals are built under the wait dialog.
//
// The items show as the list or as a grid of thumbnails (the same rows, root and selection), and a preview
// pane beside them shows the current item; the strip switches both, and the choice is kept for the next
// start. Pictures come from the picture helper through CThumbnailSource (when the viewer is built); the
// grid asks only for the cells it paints, and nothing is read while a modal dialog owns the drive.
#include <memory>
#include <vector>

#include "ui/shell/Page.h"
#include "ui/pages/MarkStrip.h"
#include "ui/models/ResultMarks.h"
#include "ui/models/ResultSearch.h"

class QLabel;
class QLineEdit;
class QSplitter;
class QStackedWidget;

namespace kovra {

class CKovraButton;
class CResultIndex;
class CResultListProxy;
class CResultTreeModel;
class NIMB_CEdit;
class CThumbnailSource;
class NIMB_CFilterRow;
class NIMB_CListView;
class NIMB_CPreviewPane;
class NIMB_CThumbnailGrid;
class NIMB_CTreeView;
struct ResultNode;

// The splitter between the tree and the list: the pane with the focus is the active one.
class NIMB_CExtndSplitterWnd;

class NIMB_CTreeListWnd : public NIMB_CPage {
  Q_OBJECT
 public:
  NIMB_CTreeListWnd(NIMB_CPlatForm* host, QWidget* parent);
  ~NIMB_CTreeListWnd() override;
  PageKind Kind() const override { return PageKind::Results; }
  void OnShowPage() override;
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;

  // Fills the views from g_pResultRoot under the wait dialog (BuildFolderTree) and selects the root.
  void BuildTree();
  // Toggles the marks of `nodes` (all to marked when any of them is unmarked, else all to unmarked; one
  // node flips), then the after-change steps: totals, status texts, Next, the strip's buttons.
  void ToggleNodes(const std::vector<ResultNode*>& nodes);
  void MarkAll();
  void UnmarkAll();
  // One press of Find / Find Next with `pattern` (already lower case, without the "*").
  void FindNext(const QString& pattern);
  // Selects `folder` in the tree (expanding its ancestors); the list then shows its items.
  void ShowFolder(const ResultNode* folder);
  // Next: recover the marked items.
  void RecoverMarked();
  // "Preview" on a list item: the preview command of the main frame (images to the viewer, audio and
  // video to the player).
  void Preview(const ResultNode* node);
  // The list or the thumbnail grid; the preview pane shown or hidden. Both are remembered.
  void ShowThumbnails(bool grid);
  void ShowPreviewPane(bool shown);
  bool ThumbnailsShown() const;
  bool PreviewPaneShown() const;

  NIMB_CTreeView* Tree() const { return m_pTree; }
  NIMB_CListView* List() const { return m_pList; }
  CResultTreeModel* FolderModel() const { return m_pFolderModel; }
  CResultTreeModel* ItemModel() const { return m_pItemModel; }
  CResultListProxy* ListProxy() const { return m_pListProxy; }
  QLineEdit* FilterBox() const { return m_pFilter; }
  NIMB_CFilterRow* FilterRow() const { return m_pFilterRow; }
  // The filter row changed: the list shows what passes, hidden files lose their marks, and the totals
  // count what is shown.
  void ApplyFilter();
  // The line above the views that says a scan was stopped and where; hidden for a whole scan.
  QLabel* StopNotice() const { return m_pStopNotice; }
  QString ListHeaderText() const;
  const ResultNode* ShownFolder() const { return m_pShownFolder; }
  CKovraButton* NextButton() const { return m_pNext; }
  NIMB_CThumbnailGrid* Grid() const { return m_pGrid; }
  NIMB_CPreviewPane* Pane() const { return m_pPane; }
  // Null when the viewer is not built.
  CThumbnailSource* Pictures() const { return m_pPictures; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AfterMarksChanged();
  // The files the filters show; empty while no filter is set.
  ShownFiles Shown() const;
  void ShowStopNotice();
  void OnFolderSelected();
  void UpdateListHeader();
  void SelectInList(const ResultNode* node);
  void UpdatePane();
  void TellStripViews();

  QLabel* m_pStopNotice;
  NIMB_CFilterRow* m_pFilterRow;
  NIMB_CExtndSplitterWnd* m_pSplitter;
  NIMB_CTreeView* m_pTree;
  QWidget* m_pListPane;
  QLabel* m_pListHeader;
  QLineEdit* m_pFilter;
  NIMB_CListView* m_pList;
  QStackedWidget* m_pViews;
  NIMB_CThumbnailGrid* m_pGrid;
  NIMB_CPreviewPane* m_pPane;
  CThumbnailSource* m_pPictures = nullptr;
  CResultTreeModel* m_pFolderModel;
  CResultTreeModel* m_pItemModel;
  CResultListProxy* m_pListProxy;
  CKovraButton* m_pNext = nullptr;
  std::shared_ptr<const CResultIndex> m_pIndex;
  const ResultNode* m_pShownFolder = nullptr;
  CResultSearch m_search;
};

class NIMB_CTreeListCmdWnd : public NIMB_CMarkStrip {
  Q_OBJECT
 public:
  NIMB_CTreeListCmdWnd(NIMB_CPlatForm* host, QWidget* parent);
  // WM_SELECTION_CHANGED with the root's mark in wParam; WM_FIND_STATE with the new-search flag.
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;

  CKovraButton* FindButton() const { return m_pFind; }
  CKovraButton* ThumbnailsButton() const { return m_pThumbnails; }
  CKovraButton* PaneButton() const { return m_pPaneButton; }
  NIMB_CEdit* FindBox() const { return m_pFindBox; }
  // Find pressed: checks the box and sends WM_FIND with the pattern.
  void OnFind();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  NIMB_CEdit* m_pFindBox;
  CKovraButton* m_pFind;
  CKovraButton* m_pThumbnails;
  CKovraButton* m_pPaneButton;
};

}  // namespace kovra
