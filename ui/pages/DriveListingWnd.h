#pragma once
// The drive choice page and its command strip.
//
// Stand-in until the full drive list arrives: it lists the disk images named on the command line and
// those added with "Open Image...", and opens the chosen one whole. "Next" opens it into g_pDevice (for
// Deleted Recovery it also detects the file system) and then calls the page host's OnDriveNext.
#include <QStringList>

#include "ui/Page.h"

class QListWidget;

namespace kovra {

class CKovraButton;

class NIMB_CDriveListingWnd : public NIMB_CPage {
  Q_OBJECT
 public:
  NIMB_CDriveListingWnd(NIMB_CPlatForm* host, QWidget* parent);
  PageKind Kind() const override { return PageKind::Drives; }
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;

  // Adds an image file to the list and selects it.
  void AddImage(const QString& path);
  // The work of "Next": opens the selected entry; true when g_pDevice is ready for the scan.
  bool OpenChosenDrive();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SelectionChanged();
  QListWidget* m_pList;
  CKovraButton* m_pNext;
};

class NIMB_CDriveListCmdWnd : public NIMB_CCommandStrip {
  Q_OBJECT
 public:
  NIMB_CDriveListCmdWnd(NIMB_CPlatForm* host, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kovra
