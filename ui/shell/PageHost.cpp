/*
 * Runs the page sequence: button callbacks on the host prepare the Home button, drop the old
 * page's buttons and send a page id to the canvas. The canvas turns the id and the method flag
 * into a page kind, has the page area and the strip host replace their widgets, then calls
 * OnShowPage and sets the focus. Messages the host doesn't handle go down the same chain, from
 * host to canvas to page area to page. The method flag must be set before a page id is sent, and
 * old buttons must be removed before the new page registers its own.
 */
#include "ui/shell/PageHost.h"

#include <QAbstractItemView>
#include <QPainter>

#include "ui/shell/AppState.h"
#include "ui/look/Artwork.h"
#include "ui/look/Theme.h"
#include "ui/shell/MessageBox.h"
#include "ui/commands/ScanRunner.h"
#include "ui/shell/Texts.h"
#include "ui/widgets/KovraButton.h"

namespace kovra {
namespace {

// A new page takes the keyboard: its first list or tree, else its first control that Tab reaches, else the
// page's first button (a page switch deletes the control that had the focus, which would leave it on the top
// bar's Help button).
void FocusNewPage(NIMB_CPlatForm* host, NIMB_CPage* page) {
  const auto takes = [page](QWidget* control) {
    // Tests the TabFocus bit, so StrongFocus and WheelFocus pass as well. isVisibleTo(page)
    // ignores whether the page's own ancestors are on screen yet.
    return (control->focusPolicy() & Qt::TabFocus) && control->isEnabled() && control->isVisibleTo(page);
  };
  const QList<QWidget*> controls = page->findChildren<QWidget*>();
  // The first pass accepts only item views and the second any control, so a list wins even when a
  // line edit comes before it among the children.
  for (bool viewsOnly : {true, false}) {
    for (QWidget* control : controls) {
      if (takes(control) && (!viewsOnly || qobject_cast<QAbstractItemView*>(control))) {
        control->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
  }
  if (CKovraButton* button = host->Button(1); button && button->isEnabled()) button->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// The same id can lead to different pages: 201 gives Formats with a nonzero flag but Scan with 0,
// and 502 gives Formats or Drives. Results is never returned; the canvas opens that page on
// WM_SCAN_FINISHED.
PageKind PageForId(uint32_t pageId, int methodFlag) {
  if (pageId == kPageHome) return PageKind::Home;
  if (methodFlag != 0) {
    switch (pageId) {
      case kPageDrivesLost:
      case kPageBackFromFormats: return PageKind::Drives;
      case kPageAfterDrives:
      case kPageBackFromResults: return PageKind::Formats;
      case kPageScanLost: return PageKind::Scan;
      default: return PageKind::None;
    }
  }
  switch (pageId) {
    case kPageDrivesDeleted:
    case kPageBackFromResults: return PageKind::Drives;
    case kPageAfterDrives: return PageKind::Scan;
    default: return PageKind::None;
  }
}

// ---- page host -------------------------------------------------------------------------------------

NIMB_CPlatForm::NIMB_CPlatForm(QWidget* mainFrame) : QWidget(mainFrame), m_background(PageHostPicture()) {
  // Home must be the first entry in m_buttons, because HomeButton() reads index 0 without a check
  // and RemovePageButtons stops when one entry is left.
  auto* home = new CKovraButton(text::kHome, 101, this);
  CKovraButton::StylePageButton(*home);
  home->setFont(CalibriFont(18, QFont::Bold));
  home->SetCallback([this] { OnHome(); });
  home->setGeometry(0, 0, 70, 30);
  home->hide();
  m_buttons.push_back(home);
  m_pCanvas = new NIMB_CActiveCanvas(this, this);
  m_pScanRunner = new CScanRunner(this);
}

NIMB_CPlatForm::~NIMB_CPlatForm() = default;

intptr_t NIMB_CPlatForm::OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_LAYOUT_BUTTONS:
      LayoutButtons();
      return 1;
    case WM_SHOW_PAGE:
      ShowPage(uint32_t(wParam));
      return 1;
    case WM_SCAN_FINISHED:
    case WM_SCAN_INFO_LOADED:
      // The old buttons go before the results page is created, so that the buttons it adds become
      // entries 1 and 2. Both messages are passed on as WM_SCAN_FINISHED, so a loaded file and a
      // finished scan open the results in the same way.
      ShowHome(true, true);
      RemovePageButtons();
      return SendMessage(m_pCanvas, WM_SCAN_FINISHED, wParam, lParam);
    case WM_ENABLE_NEXT:
    case WM_DISABLE_NEXT:
      if (CKovraButton* next = Button(1)) next->setEnabled(message == WM_ENABLE_NEXT);
      return 1;
    default:
      return SendMessage(m_pCanvas, message, wParam, lParam);
  }
}

CKovraButton* NIMB_CPlatForm::AddPageButton(const QString& label, int controlId, std::function<void()> callback) {
  auto* button = new CKovraButton(label, controlId, this);
  CKovraButton::StylePageButton(*button);
  button->SetCallback(std::move(callback));
  m_buttons.push_back(button);
  button->show();
  LayoutButtons();
  return button;
}

void NIMB_CPlatForm::RemovePageButtons() {
  while (m_buttons.size() > 1) {
    CKovraButton* button = m_buttons.back();
    m_buttons.pop_back();
    button->hide();
    button->SetCallback({});
    // Deletion waits for the event loop, so a button can be removed while its own click is still
    // being handled.
    button->deleteLater();
  }
}

CKovraButton* NIMB_CPlatForm::Button(size_t entry) const {
  return entry < m_buttons.size() ? m_buttons[entry] : nullptr;
}

NIMB_CPage* NIMB_CPlatForm::ActivePage() const { return m_pCanvas->PageArea()->Page(); }
NIMB_CCommandStrip* NIMB_CPlatForm::ActiveStrip() const { return m_pCanvas->StripHost()->Strip(); }

void NIMB_CPlatForm::SetStatusTexts(const QString& first, const QString& second) {
  SendText(MainFrame(), WM_SET_STATUS_TEXT, first);
  SendText(MainFrame(), WM_SET_STATUS_TEXT2, second);
}

// Places buttons from the bottom right corner, in the 70 pixels left below the canvas. In a 1000 x
// 700 host, the first Home page button covers x 830 to 980 and y 640 to 690, and the second starts
// at x 650. With no active page nothing moves; that is the case while a page is being constructed,
// so the page area asks for a layout again afterwards.
void NIMB_CPlatForm::LayoutButtons() {
  const int cx = width();
  const int cy = height();
  CKovraButton* first = Button(1);
  CKovraButton* second = Button(2);
  const NIMB_CPage* page = ActivePage();
  const PageKind kind = page ? page->Kind() : PageKind::None;
  switch (kind) {
    case PageKind::Home:
      if (first) first->setGeometry(cx - 170, cy - 60, 150, 50);
      if (second) second->setGeometry(cx - 350, cy - 60, 150, 50);
      break;
    case PageKind::Drives:
    case PageKind::Scan:
      if (first) first->setGeometry(cx - 115, cy - 53, 100, 38);
      break;
    case PageKind::Formats:
    case PageKind::Results:
      if (first) first->setGeometry(cx - 115, cy - 53, 100, 38);
      if (second) second->setGeometry(cx - 230, cy - 53, 100, 38);
      break;
    case PageKind::None:
      break;
  }
}

void NIMB_CPlatForm::ShowHome(bool show, bool enable) {
  HomeButton()->setVisible(show);
  HomeButton()->setEnabled(enable);
}

void NIMB_CPlatForm::OfferToSaveScanInfo() {
  if (KovraMessageBox(this, text::kAskSaveScanInfo, text::kInformationTitle, QMessageBox::Information,
                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
    SendMessage(MainFrame(), WM_SAVE_SCAN_INFO);
}

void NIMB_CPlatForm::ShowPage(uint32_t pageId) { SendMessage(m_pCanvas, WM_SHOW_PAGE, pageId); }

void NIMB_CPlatForm::SetMethod(int flag) {
  // Any nonzero flag is stored as 1.
  m_nMethodFlag = flag ? 1 : 0;
  m_strMethodName = flag ? text::kLostRecovery : text::kDeletedRecovery;
}

void NIMB_CPlatForm::OnHome() {
  const NIMB_CPage* page = ActivePage();
  // The question comes before the switch, because showing the home page releases the result tree.
  if (page && page->Kind() == PageKind::Results) OfferToSaveScanInfo();
  ShowHome(false, true);
  RemovePageButtons();
  ShowPage(kPageHome);
}

void NIMB_CPlatForm::OnLostRecovery() {
  m_strMethodName = text::kLostRecovery;
  // The flag has to be set before ShowPage: the canvas reads it to resolve the id, and with flag 0
  // the id 103 would give None and leave the old page in place.
  m_nMethodFlag = 1;
  ShowHome(true, true);
  RemovePageButtons();
  ShowPage(kPageDrivesLost);
}

void NIMB_CPlatForm::OnDeletedRecovery() {
  m_strMethodName = text::kDeletedRecovery;
  m_nMethodFlag = 0;
  RemovePageButtons();
  ShowPage(kPageDrivesDeleted);
  ShowHome(true, true);
}

void NIMB_CPlatForm::OnDriveNext() {
  ShowHome(true, true);
  RemovePageButtons();
  // The id is the same for both methods; the flag decides between the format page and the scan
  // page.
  ShowPage(kPageAfterDrives);
}

void NIMB_CPlatForm::OnFormatNext() {
  // Home stays visible but disabled during this scan; WM_SCAN_FINISHED enables it again.
  ShowHome(true, false);
  RemovePageButtons();
  ShowPage(kPageScanLost);
}

void NIMB_CPlatForm::OnFormatBack() {
  ShowHome(true, true);
  RemovePageButtons();
  ShowPage(kPageBackFromFormats);
}

void NIMB_CPlatForm::OnResultsBack() {
  // Asked first, since with method flag 0 the way back leads to the drive page, which discards the
  // results.
  OfferToSaveScanInfo();
  ShowHome(true, true);
  RemovePageButtons();
  ShowPage(kPageBackFromResults);
}

void NIMB_CPlatForm::OnCancel() { SendMessage(m_pCanvas, WM_CANCEL_SCAN); }

void NIMB_CPlatForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Covers the host whatever its size, keeping the picture's shape: a larger window shows more of it.
  const QSize cover = m_background.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
  // Drawn from the top left, so the surplus is cut at the right or bottom: an 800 x 600 picture in
  // a 1000 x 600 host is scaled to 1000 x 750 and loses its lowest 150 pixels.
  painter.drawPixmap(QRect(QPoint(0, 0), cover), m_background);
}

void NIMB_CPlatForm::resizeEvent(QResizeEvent*) {
  m_pCanvas->setGeometry(200, 30, width() - 200, height() - 100);
  LayoutButtons();
}

// ---- canvas ----------------------------------------------------------------------------------------

NIMB_CActiveCanvas::NIMB_CActiveCanvas(NIMB_CPlatForm* host, QWidget* parent) : QWidget(parent), m_pHost(host) {
  // Without this the palette's white would not be painted and the host's picture would show
  // through.
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::white);
  setPalette(p);
  m_pStripHost = new NIMB_CActiveToolWndCmd(host, this);
  m_pPageArea = new NIMB_CActiveToolWnd(host, this);
}

intptr_t NIMB_CActiveCanvas::OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_SHOW_PAGE: {
      const PageKind kind = PageForId(uint32_t(wParam), m_pHost->MethodFlag());
      // An id the method doesn't know leaves the current page and strip untouched.
      if (kind == PageKind::None) return 0;
      // The page comes first, so ActivePage() already returns the new page while its strip is
      // created.
      m_pPageArea->ShowPage(kind);
      m_pStripHost->ShowStrip(kind);
      if (kind == PageKind::Home) m_pHost->SetStatusTexts({}, {});
      else if (kind == PageKind::Drives) m_pHost->SetStatusTexts(text::kChooseDrive, {});
      if (NIMB_CPage* page = m_pPageArea->Page()) {
        page->OnShowPage();
        // Focus is chosen after OnShowPage, so controls that it enables or shows are taken into
        // account.
        FocusNewPage(m_pHost, page);
      }
      return 1;
    }
    case WM_SCAN_FINISHED:
      m_pPageArea->ShowPage(PageKind::Results);
      m_pStripHost->ShowStrip(PageKind::Results);
      if (NIMB_CPage* page = m_pPageArea->Page()) {
        page->OnShowPage();
        FocusNewPage(m_pHost, page);
      }
      return 1;
    default:
      return SendMessage(m_pPageArea, message, wParam, lParam);
  }
}

void NIMB_CActiveCanvas::resizeEvent(QResizeEvent*) {
  m_pStripHost->setGeometry(0, 0, width(), 30);
  m_pPageArea->setGeometry(0, 30, width(), height() - 30);
}

// ---- command strip host ----------------------------------------------------------------------------

NIMB_CActiveToolWndCmd::NIMB_CActiveToolWndCmd(NIMB_CPlatForm* host, QWidget* parent)
    : QWidget(parent), m_pHost(host) {}

intptr_t NIMB_CActiveToolWndCmd::OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) {
  // Without a strip the pointer is null and SendMessage answers 0.
  return SendMessage(m_pStrip, message, wParam, lParam);
}

void NIMB_CActiveToolWndCmd::ShowStrip(PageKind kind) {
  if (m_pStrip) {
    m_pStrip->hide();
    // Deferred, so that a control on the strip may itself start the switch.
    m_pStrip->deleteLater();
    m_pStrip = nullptr;
  }
  m_pStrip = CreateCommandStrip(kind, m_pHost, this);
  if (m_pStrip) {
    m_pStrip->setGeometry(rect());
    m_pStrip->show();
  }
}

void NIMB_CActiveToolWndCmd::resizeEvent(QResizeEvent*) {
  if (m_pStrip) m_pStrip->setGeometry(rect());
}

// ---- page area -------------------------------------------------------------------------------------

NIMB_CActiveToolWnd::NIMB_CActiveToolWnd(NIMB_CPlatForm* host, QWidget* parent) : QWidget(parent), m_pHost(host) {}

intptr_t NIMB_CActiveToolWnd::OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) {
  if (message == WM_QUERY_CLOSE) {
    // A page that does not answer a close request lets the window close at once.
    if (m_pPage && m_pPage->OnMessage(message, wParam, lParam)) return 1;
    // Reached when there is no page or the page answered 0; a nonzero answer means the page has
    // taken over the request, and the window stays open for now.
    return SendMessage(m_pHost->MainFrame(), WM_CLOSE_NOW);
  }
  return m_pPage ? m_pPage->OnMessage(message, wParam, lParam) : 0;
}

void NIMB_CActiveToolWnd::ShowPage(PageKind kind) {
  if (m_pPage) {
    NIMB_CPage* old = m_pPage;
    // Cleared before the destruction work, so a message arriving meanwhile finds no page and
    // answers 0 instead of reaching a half-dismantled one.
    m_pPage = nullptr;
    old->OnDestroyPage();
    old->hide();
    // The page goes later, but the result tree may go now: its views must not ask their models for nodes
    // in the meantime (a delayed relayout does, for columns sized to their contents).
    for (QAbstractItemView* view : old->findChildren<QAbstractItemView*>()) view->setModel(nullptr);
    old->deleteLater();
  }
  // Other kinds keep the result tree and the scanners, so both survive the switch from scan to
  // results. The clearing comes after the old page's OnDestroyPage, which may still use them.
  if (kind == PageKind::Home || kind == PageKind::Drives) {
    // The home page and every reset start afresh: no results, no scanners.
    ReleaseResultTree();
    g_ScannerList.Clear();
  }
  m_pPage = CreatePage(kind, m_pHost, this);
  if (m_pPage) {
    m_pPage->setGeometry(rect());
    m_pPage->show();
  }
  // Buttons added during CreatePage could not be placed, as m_pPage was still null; now the page
  // kind is known.
  SendMessage(m_pHost, WM_LAYOUT_BUTTONS);
}

void NIMB_CActiveToolWnd::resizeEvent(QResizeEvent*) {
  if (m_pPage) m_pPage->setGeometry(rect());
}

}  // namespace kovra
