#include "ui/pages/DriveListingWnd.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/bytes/Utf16.h"
#include "filesystems/VolumeDetection.h"
#include "filesystems/ntfs/NtfsVolume.h"
#include "session/DriveOpen.h"
#include "ui/shell/AppState.h"
#include "ui/look/Theme.h"
#include "ui/shell/Kovra.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/PageHost.h"
#include "ui/shell/Texts.h"
#include "ui/widgets/KovraButton.h"

namespace kovra {

// The list view: paints a line of text in its empty area ("Please wait while loading drives...").
class CDriveTree final : public QTreeWidget {
 public:
  explicit CDriveTree(QWidget* parent) : QTreeWidget(parent) {}
  void SetEmptyText(const QString& text) {
    m_strEmpty = text;
    viewport()->update();
  }
  const QString& EmptyText() const { return m_strEmpty; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QTreeWidget::paintEvent(event);
    if (topLevelItemCount() != 0 || m_strEmpty.isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(QColor(96, 96, 96));
    painter.drawText(viewport()->rect().adjusted(10, 0, -10, -30), Qt::AlignCenter | Qt::TextWordWrap, m_strEmpty);
  }

 private:
  QString m_strEmpty;
};

namespace {

constexpr int kNextId = 201;

// Listing threads that are still running. The application waits for them as it ends, so that none is left
// reporting to an application object that is gone.
struct RunningListings {
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_nRunning = 0;
  bool m_bClosing = false;
};
RunningListings& Listings() {
  static RunningListings* listings = [] {
    qAddPostRoutine([] {
      RunningListings& l = Listings();
      std::unique_lock lock(l.m_mutex);
      l.m_bClosing = true;
      l.m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return l.m_nRunning == 0; });
    });
    return new RunningListings;  // lives until the process ends
  }();
  return *listings;
}
constexpr int kEntryRole = Qt::UserRole + 1;

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

QIcon RowIcon(const DriveListEntry& entry) {
  static const QFileIconProvider provider;
  const QString device = Q(entry.m_strDeviceId);
  if (!device.startsWith(QLatin1String("/dev/"))) {
    const QIcon file = provider.icon(QFileInfo(device));
    if (!file.isNull()) return file;
  }
  return QIcon::fromTheme(entry.m_nKind ? QStringLiteral("drive-harddisk") : QStringLiteral("drive-partition"),
                          provider.icon(QAbstractFileIconProvider::Drive));
}

}  // namespace

NIMB_CDriveListingWnd::NIMB_CDriveListingWnd(NIMB_CPlatForm* host, QWidget* parent)
    : NIMB_CPage(host, parent), m_nMethod(host->MethodFlag() ? RecoveryMethod::Lost : RecoveryMethod::Deleted) {
  m_strSelectImage = TakeImageToChoose();  // an image named on the command line

  m_pList = new CDriveTree(this);
  m_pList->setFont(GuiFont(15));
  m_pList->setColumnCount(3);
  m_pList->setHeaderLabels({QString::fromUtf8(text::kDiskName), QString::fromUtf8(text::kFileSystemColumn),
                            QString::fromUtf8(text::kSizeColumn)});
  m_pList->setColumnWidth(0, 300);
  m_pList->setColumnWidth(1, 200);
  m_pList->setColumnWidth(2, 200);
  m_pList->header()->setStretchLastSection(true);
  m_pList->header()->setSectionsMovable(false);
  m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pList->setAllColumnsShowFocus(true);
  m_pList->setUniformRowHeights(true);
  m_pList->setFrameShape(QFrame::NoFrame);
  m_pList->setIconSize(QSize(16, 16));
  connect(m_pList, &QTreeWidget::itemSelectionChanged, this, &NIMB_CDriveListingWnd::SelectionChanged);
  connect(m_pList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    if (EntryOf(item) && m_pNext && m_pNext->isEnabled()) m_pNext->RunCallback();
  });

  m_pMarquee = new QProgressBar(m_pList->viewport());
  m_pMarquee->setRange(0, 0);  // busy: a marquee
  m_pMarquee->setTextVisible(false);
  m_pMarquee->hide();

  m_pNext = host->AddPageButton(QString::fromUtf8(text::kNext), kNextId, [this] {
    if (OpenChosenDrive()) Host()->OnDriveNext();
  });
  m_pNext->setEnabled(false);
  StartListing();
}

NIMB_CDriveListingWnd::~NIMB_CDriveListingWnd() = default;

QTreeWidget* NIMB_CDriveListingWnd::List() const { return m_pList; }

const DriveListEntry* NIMB_CDriveListingWnd::EntryOf(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  const QVariant index = item->data(0, kEntryRole);
  if (!index.isValid() || index.toULongLong() >= m_entries.size()) return nullptr;
  return &m_entries[size_t(index.toULongLong())];
}

intptr_t NIMB_CDriveListingWnd::OnMessage(uint32_t message, intptr_t wParam, intptr_t) {
  switch (message) {
    case WM_DRIVES_CHANGED:
      Refresh();
      return 1;
    case WM_DRIVES_LOADED: {
      m_bListing = false;
      if (m_bListAgain) {  // something changed while listing: this listing may be stale
        StartListing();
        return 1;
      }
      FillList(*reinterpret_cast<const DrivePageListing*>(wParam));
      return 1;
    }
    case WM_QUERY_CLOSE:
      return m_bOpening ? 1 : 0;  // not while the chosen drive is being opened
    default:
      return 0;
  }
}

void NIMB_CDriveListingWnd::OnDestroyPage() {
  m_bLeaving = true;
  ++m_nGeneration;  // the running listing's result is dropped
}

void NIMB_CDriveListingWnd::Refresh() { StartListing(); }

void NIMB_CDriveListingWnd::StartListing() {
  if (m_bLeaving) return;
  if (m_bListing) {
    m_bListAgain = true;
    return;
  }
  m_bListing = true;
  m_bListAgain = false;
  const bool hadChoice = EntryOf(m_pList->currentItem()) && !m_pList->selectedItems().isEmpty();
  {
    const QSignalBlocker quiet(m_pList);
    m_pList->clear();
  }
  m_entries.clear();
  if (hadChoice)
    SelectionChanged();  // the chosen row is gone
  else
    SendMessage(Host(), WM_DISABLE_NEXT);
  m_pList->SetEmptyText(QString::fromUtf8(text::kLoadingDrives));
  m_pMarquee->show();

  // The listing thread gets copies of what it needs and never touches the page: its result travels back
  // through the application object, and a page that is gone by then (or has started a newer listing) is
  // left alone.
  const uint64_t generation = ++m_nGeneration;
  const QPointer<NIMB_CDriveListingWnd> page(this);
  const auto makeDiscovery = DriveServices().m_fnMakeDiscovery;
  const BlockDeviceOpener imageOpener = DriveServices().m_fnImageOpener;
  const std::vector<std::u16string> images = AddedDiskImages();
  const RecoveryMethod method = m_nMethod;
  RunningListings& running = Listings();
  {
    std::lock_guard lock(running.m_mutex);
    ++running.m_nRunning;
  }
  QThread* thread = QThread::create([=, &running] {
    auto listing = std::make_shared<DrivePageListing>();
    try {
      std::unique_ptr<IDriveDiscovery> discovery = makeDiscovery ? makeDiscovery() : nullptr;
      *listing = ListDrivePage(discovery.get(), method, images, imageOpener);
    } catch (const std::exception&) {
      // A failing discovery leaves the list empty; the page says that nothing was found.
    }
    std::lock_guard lock(running.m_mutex);
    if (!running.m_bClosing)
      QMetaObject::invokeMethod(
          qApp,
          [page, listing, generation] {
            if (page && page->m_nGeneration == generation)
              SendMessage(page, WM_DRIVES_LOADED, intptr_t(listing.get()));
          },
          Qt::QueuedConnection);
    --running.m_nRunning;
    running.m_cv.notify_all();
  });
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
}

void NIMB_CDriveListingWnd::FillList(const DrivePageListing& listing) {
  m_pMarquee->hide();
  if (m_nMethod == RecoveryMethod::Lost) g_PhysicalDrives = listing.m_systemPhysical;

  m_entries = listing.m_physical;
  m_entries.insert(m_entries.end(), listing.m_logical.begin(), listing.m_logical.end());
  {
    const QSignalBlocker quiet(m_pList);
    m_pList->clear();
    const QFont groupFont = [this] {
      QFont f = m_pList->font();
      f.setBold(true);
      return f;
    }();
    QTreeWidgetItem* groups[2] = {nullptr, nullptr};  // physical, logical
    for (size_t i = 0; i < m_entries.size(); ++i) {
      const DriveListEntry& entry = m_entries[i];
      QTreeWidgetItem*& group = groups[entry.m_nKind ? 0 : 1];
      if (!group) {
        group = new QTreeWidgetItem(m_pList, {QString::fromUtf8(entry.m_nKind ? text::kPhysicalDrives : text::kLogicalDrives)});
        group->setFlags(Qt::ItemIsEnabled);
        group->setFirstColumnSpanned(true);
        group->setFont(0, groupFont);
        group->setForeground(0, look::kTeal);
      }
      auto* row = new QTreeWidgetItem(group, {Q(DriveRowName(entry)), Q(entry.m_strFileSystem),
                                              QString::fromStdString(FormatDriveSize(entry.m_nSize))});
      row->setIcon(0, RowIcon(entry));
      row->setData(0, kEntryRole, qulonglong(i));
      row->setToolTip(0, Q(entry.m_strDeviceId));
    }
    m_pList->expandAll();
  }
  m_pList->SetEmptyText(m_entries.empty() ? QString::fromUtf8(text::kNoDrivesFound) : QString());

  // Select the entry of a newly added image: in Lost Recovery the whole image, else its first volume.
  const std::u16string wanted = std::exchange(m_strSelectImage, {});
  QTreeWidgetItem* select = nullptr;
  for (QTreeWidgetItemIterator it(m_pList); *it && !wanted.empty() && !select; ++it)
    if (const DriveListEntry* entry = EntryOf(*it); entry && entry->m_strDeviceId == wanted) select = *it;
  if (select)
    m_pList->setCurrentItem(select);  // the selection change shows it and enables Next
  else
    SendMessage(Host(), WM_DISABLE_NEXT);

  // Only the image the user has just added is worth a word: one added earlier (an image without volumes
  // chosen for Lost Recovery) is left out of this listing quietly and kept for the pages that can list it.
  for (const auto& [path, error] : listing.m_imageErrors) {
    if (path != wanted) continue;
    ForgetDiskImage(path);
    KovraMessageBox(this, QString::fromUtf8(text::kImageNotAdded).arg(Q(path), QString::fromStdString(error)),
                    QString::fromUtf8(text::kAppTitle), QMessageBox::Warning);
  }
  emit listingShown();
}

void NIMB_CDriveListingWnd::SelectionChanged() {
  if (m_bLeaving) return;
  const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
  QTreeWidgetItem* item = selected.isEmpty() ? nullptr : selected.first();
  if (EntryOf(item)) {
    Host()->SetStatusTexts(item->text(0), {});
    SendMessage(Host(), WM_ENABLE_NEXT);
  } else {
    Host()->SetStatusTexts(QString::fromUtf8(text::kSelectDrive), {});
    SendMessage(Host(), WM_DISABLE_NEXT);
  }
}

void NIMB_CDriveListingWnd::AddImage(const QString& path) {
  AddDiskImage(path);
  m_strSelectImage = QFileInfo(path).absoluteFilePath().toStdU16String();
  StartListing();
}

void NIMB_CDriveListingWnd::OpenScanInfo() {
  if (m_bOpening) return;  // not while the chosen drive is being opened
  const DrivePageServices& services = DriveServices();
  const QString path = services.m_fnAskScanInfoPath ? services.m_fnAskScanInfoPath(this) : QString();
  if (path.isEmpty() || !services.m_fnOpenScanInfo) return;
  // On success the page host shows the results, and this page is gone.
  services.m_fnOpenScanInfo(Host(), this, path, m_nMethod == RecoveryMethod::Lost);
}

bool NIMB_CDriveListingWnd::OpenChosenDrive() {
  if (m_bOpening) return false;
  const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
  const DriveListEntry* listed = selected.isEmpty() ? nullptr : EntryOf(selected.first());
  if (!listed) return false;
  const DriveListEntry chosen = *listed;  // a listing may replace the entries while a password is asked
  EnsureScanState().m_nState = kStateIdle;

  // Opening may wait for the desktop's password prompt; meanwhile the page and the way out of it rest.
  const QPointer<NIMB_CDriveListingWnd> page(this);
  QWidget* home = Host()->HomeButton();
  const bool homeWasEnabled = home->isEnabled();
  m_bOpening = true;
  setEnabled(false);
  home->setEnabled(false);
  m_pNext->setEnabled(false);
  std::unique_ptr<NIMB_CDiskDrive> drive;
  std::string error;
  const int opened = kovra::OpenChosenDrive(chosen, m_nMethod, DriveServices().m_fnOpener, drive, error);
  if (!page || m_bLeaving) return false;
  m_bOpening = false;
  setEnabled(true);
  home->setEnabled(homeWasEnabled);
  SelectionChanged();

  const QString title = QString::fromUtf8(text::kAppTitle);
  if (!opened) {
    KovraMessageBox(this, QString::fromStdString(error), title, QMessageBox::Warning);
    return false;
  }
  if (m_nMethod == RecoveryMethod::Deleted) {
    // The reader follows the boot sector that was recognised, whatever name the listing gave the volume.
    if (drive->m_nDetectedKind == 0) {
      KovraMessageBox(this, QString::fromUtf8(text::kUnknownFileSystem), title, QMessageBox::Warning);
      return false;
    }
    drive->m_nFileSystem = drive->m_nDetectedKind;
    if (drive->m_nFileSystem == kFsKindNtfs && drive->m_MftRuns.empty() && !LoadMftRuns(*drive, nullptr)) {
      KovraMessageBox(this, QString::fromUtf8(text::kNtfsUnreadable), title, QMessageBox::Warning);
      return false;
    }
  }
  ReplaceDevice(std::move(drive));
  return true;
}

void NIMB_CDriveListingWnd::resizeEvent(QResizeEvent*) {
  m_pList->setGeometry(rect());
  const QRect area = m_pList->viewport()->rect();
  m_pMarquee->setGeometry(area.center().x() - 120, area.center().y() + 4, 240, 14);
  SendMessage(Host(), WM_LAYOUT_BUTTONS);
}

// ---- command strip ---------------------------------------------------------------------------------

NIMB_CDriveListCmdWnd::NIMB_CDriveListCmdWnd(NIMB_CPlatForm* host, QWidget* parent) : NIMB_CCommandStrip(host, parent) {
  struct Spec {
    const char* label;
    int id;
    int x;
    int width;
    std::function<void()> run;
  };
  const Spec buttons[] = {
      {text::kRefresh, 41, 0, 80, [this] { SendMessage(Host(), WM_DRIVES_CHANGED); }},
      {text::kOpenScanInfo, 42, 80, 110, [this] {
         if (NIMB_CDriveListingWnd* page = Page()) page->OpenScanInfo();
       }},
      {text::kOpenImage, 43, 190, 110, [this] {
         const QString path = DriveServices().m_fnAskImagePath ? DriveServices().m_fnAskImagePath(this) : QString();
         if (NIMB_CDriveListingWnd* page = Page(); page && !path.isEmpty()) page->AddImage(path);
       }},
  };
  for (const Spec& spec : buttons) {
    auto* button = new CKovraButton(QString::fromUtf8(spec.label), spec.id, this);
    CKovraButton::StyleStripButton(*button);
    button->setFont(GuiFont(15));
    button->setGeometry(spec.x, 0, spec.width, 30);
    button->SetCallback(spec.run);
  }
}

NIMB_CDriveListingWnd* NIMB_CDriveListCmdWnd::Page() const {
  return dynamic_cast<NIMB_CDriveListingWnd*>(Host()->ActivePage());
}

void NIMB_CDriveListCmdWnd::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), look::kTeal);
}

}  // namespace kovra
