#pragma once
// The drive choice page (NIMB_CDriveListingWnd) and its command strip (NIMB_CDriveListCmdWnd).
//
// The page lists, on a listing thread of its own, the system's logical volumes and, for Lost Recovery, its
// physical drives, under the groups "Physical Drives" and "Logical Drives", together with the disk images
// the user added (their partitions as volumes, the whole image as a physical drive). A marquee runs while a
// listing is under way; one listing runs at a time, and a Refresh (or a device arriving or leaving) during
// one starts another when it ends. "Next" opens the chosen entry into g_pDevice through the desktop opener
// and then calls the page host's OnDriveNext; when the entry cannot be opened a message says why and what
// to do, and the page stays.
#include <memory>

#include "ui/shell/Page.h"
#include "ui/drives/DriveListing.h"

class QProgressBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kovra {

class CKovraButton;
class CDriveTree;

class NIMB_CDriveListingWnd : public NIMB_CPage {
  Q_OBJECT
 public:
  NIMB_CDriveListingWnd(NIMB_CPlatForm* host, QWidget* parent);
  ~NIMB_CDriveListingWnd() override;
  PageKind Kind() const override { return PageKind::Drives; }
  // WM_DRIVES_CHANGED: list again. WM_DRIVES_LOADED: the listing in wParam (a DrivePageListing*) fills
  // the list.
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;
  // The page is leaving (it lives on until deleted): a listing that ends now is dropped, so that nothing
  // reaches the page buttons of the next page.
  void OnDestroyPage() override;

  // "Refresh": forgets the entries and lists again (after the running listing, if one runs).
  void Refresh();
  // "Open Image...": adds a disk image to the session's images, lists again and selects its first entry.
  void AddImage(const QString& path);
  // "Open Scan Info": asks for a .kvi file and has it loaded; on success the page host shows its results.
  void OpenScanInfo();
  // The work of "Next": opens the selected entry; true when g_pDevice is ready for the scan.
  bool OpenChosenDrive();

  bool IsListing() const { return m_bListing; }
  QTreeWidget* List() const;
  // The entry of a row; null for a group row.
  const DriveListEntry* EntryOf(const QTreeWidgetItem* item) const;

 signals:
  // A listing has been filled into the list (tests wait for it).
  void listingShown();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void StartListing();
  void FillList(const DrivePageListing& listing);
  void SelectionChanged();

  RecoveryMethod m_nMethod;
  CDriveTree* m_pList;
  QProgressBar* m_pMarquee;
  CKovraButton* m_pNext;
  std::vector<DriveListEntry> m_entries;  // the rows' entries; a row holds its index
  bool m_bListing = false;
  bool m_bListAgain = false;
  bool m_bOpening = false;
  bool m_bLeaving = false;
  std::u16string m_strSelectImage;  // after the next listing, select the first entry of this image
  uint64_t m_nGeneration = 0;
};

class NIMB_CDriveListCmdWnd : public NIMB_CCommandStrip {
  Q_OBJECT
 public:
  NIMB_CDriveListCmdWnd(NIMB_CPlatForm* host, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NIMB_CDriveListingWnd* Page() const;
};

}  // namespace kovra
