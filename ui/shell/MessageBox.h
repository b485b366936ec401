#pragma once
// The program's modal message boxes, behind one replaceable function so that tests can answer them.
#include <functional>

#include <QMessageBox>
#include <QString>

class QWidget;

namespace kovra {

struct MessageBoxRequest {
  QWidget* m_pParent = nullptr;
  QString m_strText;
  QString m_strTitle;
  QMessageBox::Icon m_nIcon = QMessageBox::Information;
  QMessageBox::StandardButtons m_nButtons = QMessageBox::Ok;
  // The button Enter presses; NoButton leaves the choice to the box (its first accepting button).
  QMessageBox::StandardButton m_nDefault = QMessageBox::NoButton;
};

// Shows the box modally and returns the button pressed.
QMessageBox::StandardButton KovraMessageBox(const MessageBoxRequest& request);
QMessageBox::StandardButton KovraMessageBox(QWidget* parent, const QString& text, const QString& title,
                                            QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// Replaces how boxes are shown (tests record the request and answer at once); an empty function restores
// the real box. Returns the previous handler.
using MessageBoxHandler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace kovra
