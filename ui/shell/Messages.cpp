/*
 * Finds a widget's message handler by a run-time cast and runs it in the widget's own thread,
 * directly or through a blocking queued call.
 */
#include "ui/shell/Messages.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>

namespace kovra {

intptr_t SendMessage(QWidget* target, uint32_t message, intptr_t wParam, intptr_t lParam) {
  auto* receiver = dynamic_cast<CMessageTarget*>(target);
  if (!receiver) return 0;
  if (QThread::currentThread() == target->thread()) return receiver->OnMessage(message, wParam, lParam);
  intptr_t result = 0;
  // The lambda may write to the local result by reference, because this caller stays blocked until
  // the call has run or been discarded.
  QMetaObject::invokeMethod(
      target, [receiver, message, wParam, lParam, &result] { result = receiver->OnMessage(message, wParam, lParam); },
      Qt::BlockingQueuedConnection);
  return result;
}

intptr_t SendText(QWidget* target, uint32_t message, const QString& text) {
  return SendMessage(target, message, reinterpret_cast<intptr_t>(&text));
}

const QString& MessageText(intptr_t wParam) {
  static const QString kEmpty;
  return wParam ? *reinterpret_cast<const QString*>(wParam) : kEmpty;
}

}  // namespace kovra
