#pragma once
// The format choice page of Lost Recovery: the catalogue tree with its check boxes on the left third, a
// hint pane on the right, "Next" (disabled until a format is ticked) and "Back" on the page host, and the
// Mark All / Unmark All strip. Leaving the page moves the scanners of the ticked rows into
// g_ScannerList.
#include <memory>

#include <QTreeWidget>

#include "core/Catalogue.h"
#include "ui/shell/Page.h"
#include "ui/pages/MarkStrip.h"

namespace kovra {

class CKovraButton;

// The catalogue tree: one item per row of the format tree (core/Catalogue.h), tri-state check boxes that
// follow the rows' m_nSelectState.
class NIMB_CSignatureTreeWnd : public QTreeWidget {
  Q_OBJECT
 public:
  explicit NIMB_CSignatureTreeWnd(QWidget* parent);
  ~NIMB_CSignatureTreeWnd() override;

  CFormatTree& Formats() { return *m_pFormats; }
  QTreeWidgetItem* ItemOf(const CFormatTree::Row* row) const;
  CFormatTree::Row* RowOf(const QTreeWidgetItem* item) const;
  // A click on the item's check box.
  void ToggleItem(QTreeWidgetItem* item);
  // Checks or unchecks every row.
  void SetAll(bool checked);
  // Ticked format rows (group rows not counted).
  int CheckedFormatCount();

 signals:
  void ChecksChanged();

 private:
  void Build();
  void SyncChecks();
  std::unique_ptr<CFormatTree> m_pFormats;
  bool m_bSyncing = false;
};

// The right pane: a picture with the hint texts.
class NIMB_CSignatureContentWnd : public QWidget {
  Q_OBJECT
 public:
  explicit NIMB_CSignatureContentWnd(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The ticked format rows as a saved scan records them: their labels, comma-separated ("JPG,CR2"), or
// "all" when every row is ticked.
std::string CheckedFormatList(CFormatTree& tree);

class NIMB_CFileFormatSelectionWnd : public NIMB_CPage {
  Q_OBJECT
 public:
  NIMB_CFileFormatSelectionWnd(NIMB_CPlatForm* host, QWidget* parent);
  PageKind Kind() const override { return PageKind::Formats; }
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;
  // Shows the page's own status texts at once ("Selected File Formats: 0").
  void OnShowPage() override;
  void OnDestroyPage() override;

  NIMB_CSignatureTreeWnd* Tree() const { return m_pTree; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // After every change of the check boxes: status text, strip, Next.
  void ChecksChanged();
  NIMB_CSignatureTreeWnd* m_pTree;
  NIMB_CSignatureContentWnd* m_pContent;
};

class NIMB_CFileFormatSelCmdWnd : public NIMB_CMarkStrip {
  Q_OBJECT
 public:
  NIMB_CFileFormatSelCmdWnd(NIMB_CPlatForm* host, QWidget* parent);
  // WM_SELECTION_CHANGED with the CFormatTree in wParam.
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;
};

}  // namespace kovra
