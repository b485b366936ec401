/*
 * Shows modal message boxes through one exchangeable handler: the overload with separate arguments
 * packs them into a request, and the request form builds a real QMessageBox only when no handler
 * is set.
 */
#include "ui/shell/MessageBox.h"

#include <utility>

namespace kovra {
namespace {

MessageBoxHandler& Handler() {
  // Created on first use, so it is ready even if a handler is set during static initialisation.
  static MessageBoxHandler handler;
  return handler;
}

}  // namespace

QMessageBox::StandardButton KovraMessageBox(const MessageBoxRequest& request) {
  if (Handler()) return Handler()(request);
  QMessageBox box(request.m_nIcon, request.m_strTitle, request.m_strText, request.m_nButtons, request.m_pParent);
  if (request.m_nDefault != QMessageBox::NoButton) box.setDefaultButton(request.m_nDefault);
  return QMessageBox::StandardButton(box.exec());
}

QMessageBox::StandardButton KovraMessageBox(QWidget* parent, const QString& text, const QString& title,
                                            QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
  return KovraMessageBox(MessageBoxRequest{parent, text, title, icon, buttons, defaultButton});
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace kovra
