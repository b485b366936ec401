#pragma once
// NIMB_CEdit: an edit box that shows a hint text until the user first focuses it or types.
#include <QLineEdit>

namespace kovra {

class NIMB_CEdit : public QLineEdit {
  Q_OBJECT
 public:
  NIMB_CEdit(int controlId, QWidget* parent);

  int ControlId() const { return m_nControlId; }
  // Shows `hint` as the text (greyed) until the first focus or key press clears it.
  void SetHint(const QString& hint);
  bool ShowsHint() const { return m_bHint; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ClearHint();
  int m_nControlId;
  bool m_bHint = false;
};

}  // namespace kovra
