#pragma once
// NIMB_CPlatForm, the page host: the page sequence home -> drive choice -> format choice (Lost Recovery) ->
// scan -> results inside the main frame. It shows the Home button at its top left, the current page's
// buttons at its bottom right, and the canvas with the command strip host and the page area.
//
// Geometry (page host client cx x cy): Home (0, 0, 70, 30); canvas (200, 30, cx - 200, cy - 100); in the
// canvas the command strip host (0, 0, w, 30) and the page area (0, 30, w, h - 30).
#include <functional>
#include <vector>

#include <QPixmap>
#include <QWidget>

#include "ui/shell/Messages.h"
#include "ui/shell/Page.h"

namespace kovra {

class CKovraButton;
class CScanRunner;
class NIMB_CActiveCanvas;

// Which page a WM_SHOW_PAGE id leads to, for the chosen method (1 Lost Recovery, 0 Deleted Recovery).
// PageKind::None for an id the method does not know.
PageKind PageForId(uint32_t pageId, int methodFlag);

class NIMB_CPlatForm : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  explicit NIMB_CPlatForm(QWidget* mainFrame);
  ~NIMB_CPlatForm() override;

  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;

  // The chosen method: its name as on the home page button, and 1 for Lost Recovery, 0 for Deleted.
  const QString& MethodName() const { return m_strMethodName; }
  int MethodFlag() const { return m_nMethodFlag; }
  // Sets the method (1 Lost Recovery, 0 Deleted Recovery) and its name, as a loaded scan-info file has it.
  void SetMethod(int flag);

  // Page buttons. A page creates its buttons through AddPageButton: the button is made on the page host,
  // styled as a page button (Calibri 22 bold, white on RGB(37, 192, 219), RGB(18, 132, 146) under the
  // pointer) and registered as the next entry (1, then 2). RemovePageButtons removes entries 1 and 2.
  CKovraButton* AddPageButton(const QString& text, int controlId, std::function<void()> callback);
  void RemovePageButtons();
  // Entry 0 is the Home button; entries 1 and 2 the page's.
  CKovraButton* Button(size_t entry) const;
  CKovraButton* HomeButton() const { return m_buttons[0]; }

  NIMB_CPage* ActivePage() const;
  NIMB_CCommandStrip* ActiveStrip() const;
  NIMB_CActiveCanvas* Canvas() const { return m_pCanvas; }
  // The scan worker of the program (one at a time).
  CScanRunner* ScanRunner() const { return m_pScanRunner; }
  // The main frame, which relays status texts to the status bar.
  QWidget* MainFrame() const { return parentWidget(); }
  // Sets both status panes through the main frame.
  void SetStatusTexts(const QString& first, const QString& second);

  // The button callbacks.
  void OnHome();
  void OnLostRecovery();
  void OnDeletedRecovery();
  // The drive page calls this after it has opened the chosen drive into g_pDevice.
  void OnDriveNext();
  void OnFormatNext();
  void OnFormatBack();
  void OnResultsBack();
  void OnCancel();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void LayoutButtons();
  void ShowHome(bool show, bool enable);
  // Asks whether to save the scan info; Yes runs the main frame's save command.
  void OfferToSaveScanInfo();
  void ShowPage(uint32_t pageId);

  std::vector<CKovraButton*> m_buttons;
  QString m_strMethodName;
  int m_nMethodFlag = 1;
  NIMB_CActiveCanvas* m_pCanvas;
  CScanRunner* m_pScanRunner;
  QPixmap m_background;
};

// The canvas: white, holds the command strip host and the page area and passes page switches and the
// page's messages down to them.
class NIMB_CActiveCanvas : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  NIMB_CActiveCanvas(NIMB_CPlatForm* host, QWidget* parent);
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;
  class NIMB_CActiveToolWndCmd* StripHost() const { return m_pStripHost; }
  class NIMB_CActiveToolWnd* PageArea() const { return m_pPageArea; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  NIMB_CPlatForm* m_pHost;
  NIMB_CActiveToolWndCmd* m_pStripHost;
  NIMB_CActiveToolWnd* m_pPageArea;
};

// The command strip host: shows the current page's command strip.
class NIMB_CActiveToolWndCmd : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  NIMB_CActiveToolWndCmd(NIMB_CPlatForm* host, QWidget* parent);
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;
  void ShowStrip(PageKind kind);
  NIMB_CCommandStrip* Strip() const { return m_pStrip; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  NIMB_CPlatForm* m_pHost;
  NIMB_CCommandStrip* m_pStrip = nullptr;
};

// The page area: shows the current page; destroys the previous one before the next is shown.
class NIMB_CActiveToolWnd : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  NIMB_CActiveToolWnd(NIMB_CPlatForm* host, QWidget* parent);
  intptr_t OnMessage(uint32_t message, intptr_t wParam, intptr_t lParam) override;
  void ShowPage(PageKind kind);
  NIMB_CPage* Page() const { return m_pPage; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  NIMB_CPlatForm* m_pHost;
  NIMB_CPage* m_pPage = nullptr;
};

// Page and strip factories: one per page kind (ui/pages/PageFactory.cpp).
NIMB_CPage* CreatePage(PageKind kind, NIMB_CPlatForm* host, QWidget* parent);
NIMB_CCommandStrip* CreateCommandStrip(PageKind kind, NIMB_CPlatForm* host, QWidget* parent);

}  // namespace kovra
