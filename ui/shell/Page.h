#pragma once
// The base of every page and every command strip shown by the page host.
//
// A page is created by the page area when the page host switches to it, with the page host and its
// parent (the page area) given; it fills its parent. When the host switches away, it first calls
// OnDestroyPage (the page's "destruction" work: collecting scanners, stopping timers, releasing what it
// owns), then deletes the widget later, so that a switch may start from the page's own controls.
#include <QWidget>

#include "ui/shell/Messages.h"

namespace kovra {

class NIMB_CPlatForm;

enum class PageKind { None, Home, Drives, Formats, Scan, Results };

class NIMB_CPage : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  NIMB_CPage(NIMB_CPlatForm* host, QWidget* parent) : QWidget(parent), m_pHost(host) {}
  virtual PageKind Kind() const = 0;
  NIMB_CPlatForm* Host() const { return m_pHost; }
  // Called once the page fills the page area and is shown (its "creation" work that needs the page in
  // place, such as starting the scan).
  virtual void OnShowPage() {}
  // The page's destruction work; called right before the page is replaced.
  virtual void OnDestroyPage() {}
  // Messages passed down by the page host; unknown ones answer 0.
  intptr_t OnMessage(uint32_t, intptr_t, intptr_t) override { return 0; }

 private:
  NIMB_CPlatForm* m_pHost;
};

// A page's command strip, shown above the page in the command strip host (30 pixels high).
class NIMB_CCommandStrip : public QWidget, public CMessageTarget {
  Q_OBJECT
 public:
  NIMB_CCommandStrip(NIMB_CPlatForm* host, QWidget* parent) : QWidget(parent), m_pHost(host) {}
  NIMB_CPlatForm* Host() const { return m_pHost; }
  intptr_t OnMessage(uint32_t, intptr_t, intptr_t) override { return 0; }

 private:
  NIMB_CPlatForm* m_pHost;
};

}  // namespace kovra
