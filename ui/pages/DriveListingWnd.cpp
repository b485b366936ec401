#include "ui/pages/DriveListingWnd.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QPainter>

#include "core/bytes/Utf16.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/ntfs/NtfsVolume.h"
#include "platform/DeviceAccess.h"
#include "sources/SourceOpener.h"
#include "ui/AppState.h"
#include "ui/Fonts.h"
#include "ui/Kovra.h"
#include "ui/MessageBox.h"
#include "ui/PlatForm.h"
#include "ui/ScanInfoCommands.h"
#include "ui/Texts.h"
#include "ui/widgets/KovraButton.h"

namespace kovra {

NIMB_CDriveListingWnd::NIMB_CDriveListingWnd(NIMB_CPlatForm* host, QWidget* parent) : NIMB_CPage(host, parent) {
  m_pList = new QListWidget(this);
  m_pList->setFont(GuiFont(15));
  connect(m_pList, &QListWidget::itemSelectionChanged, this, &NIMB_CDriveListingWnd::SelectionChanged);
  m_pNext = host->AddPageButton(text::kNext, 201, [this] {
    if (OpenChosenDrive()) Host()->OnDriveNext();
  });
  m_pNext->setEnabled(false);
  for (const QString& path : StartArguments())
    if (!path.endsWith(".kvi", Qt::CaseInsensitive)) AddImage(path);
}

intptr_t NIMB_CDriveListingWnd::OnMessage(uint32_t message, intptr_t, intptr_t) {
  return message == WM_DRIVES_CHANGED ? 1 : 0;
}

void NIMB_CDriveListingWnd::AddImage(const QString& path) {
  auto* item = new QListWidgetItem(QFileInfo(path).fileName() + "  (" + path + ")", m_pList);
  item->setData(Qt::UserRole, QFileInfo(path).absoluteFilePath());
  m_pList->setCurrentItem(item);
}

void NIMB_CDriveListingWnd::SelectionChanged() {
  QListWidgetItem* item = m_pList->currentItem();
  const bool chosen = item && item->isSelected();
  Host()->SetStatusTexts(chosen ? item->text() : QString(text::kSelectDrive), {});
  SendMessage(Host(), chosen ? WM_ENABLE_NEXT : WM_DISABLE_NEXT);
}

bool NIMB_CDriveListingWnd::OpenChosenDrive() {
  QListWidgetItem* item = m_pList->currentItem();
  if (!item) return false;
  const QString path = item->data(Qt::UserRole).toString();
  EnsureScanState().m_nState = kStateIdle;
  auto drive = std::make_unique<NIMB_CDiskDrive>(sources::DefaultSourceOpener());
  if (!drive->OpenDevice(path.toStdU16String())) {
    KovraMessageBox(this, QString::fromStdString(drive->m_strLastError), text::kAppTitle, QMessageBox::Warning);
    return false;
  }
  drive->m_nRecoveryMethod = uint32_t(Host()->MethodFlag());
  drive->m_nDriveKind = Host()->MethodFlag() ? 1 : 0;
  if (Host()->MethodFlag() == 0) {
    if (!DetectVolumeLayout(*drive)) {
      KovraMessageBox(this, text::kUnknownFileSystem, text::kAppTitle, QMessageBox::Warning);
      return false;
    }
    drive->m_nFileSystem = drive->m_nDetectedKind;
    if (drive->m_nFileSystem == kFsKindNtfs) LoadMftRuns(*drive, g_pScanState);
  }
  ReplaceDevice(std::move(drive));
  return true;
}

void NIMB_CDriveListingWnd::resizeEvent(QResizeEvent*) {
  m_pList->setGeometry(rect());
  SendMessage(Host(), WM_LAYOUT_BUTTONS);
}

NIMB_CDriveListCmdWnd::NIMB_CDriveListCmdWnd(NIMB_CPlatForm* host, QWidget* parent) : NIMB_CCommandStrip(host, parent) {
  auto* open = new CKovraButton(text::kOpenImage, 3, this);
  CKovraButton::StyleStripButton(*open);
  open->setFont(GuiFont(15));
  open->setGeometry(0, 0, 110, 30);
  open->SetCallback([this] {
    const QString path = QFileDialog::getOpenFileName(this, text::kOpenImage);
    if (path.isEmpty()) return;
    if (auto* page = dynamic_cast<NIMB_CDriveListingWnd*>(Host()->ActivePage())) page->AddImage(path);
  });
  // A saved scan: asks for the file, checks its medium and shows its results.
  auto* scanInfo = new CKovraButton(text::kOpenScanInfo, 4, this);
  CKovraButton::StyleStripButton(*scanInfo);
  scanInfo->setFont(GuiFont(15));
  scanInfo->setGeometry(110, 0, 120, 30);
  scanInfo->SetCallback([this] { OpenScanInfoAndShowResults(Host(), this, QString(), Host()->MethodFlag() == 1); });
}

void NIMB_CDriveListCmdWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(18, 132, 146));
}

}  // namespace kovra
