#pragma once
// NIMB_CFilterRow: the row of filters above the result list: kind, size (at least or at most), date
// (modified or taken, between two days), state (deleted or existing; Deleted Recovery only) and
// condition. It owns no data: it reads its controls into a ResultFilter and says when that changed.
#include <QWidget>

#include "ui/models/ResultFilter.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QSpinBox;
class QToolButton;

namespace kovra {

class NIMB_CFilterRow : public QWidget {
  Q_OBJECT
 public:
  explicit NIMB_CFilterRow(QWidget* parent = nullptr);

  // What the controls ask for now.
  ResultFilter Filter() const;
  // Shows the state filter (it means something for file-system entries only) or hides and clears it.
  void ShowStateFilter(bool show);
  // Clears every filter.
  void Clear();

  // The controls, for tests that drive them as the user does.
  QComboBox* KindBox() const { return m_pKind; }
  QComboBox* SizeBox() const { return m_pSizeOp; }
  QSpinBox* SizeValue() const { return m_pSize; }
  QComboBox* SizeUnit() const { return m_pUnit; }
  QCheckBox* DateCheck() const { return m_pDated; }
  QDateEdit* FromDate() const { return m_pFrom; }
  QDateEdit* ToDate() const { return m_pTo; }
  QComboBox* StateBox() const { return m_pState; }
  QComboBox* ConditionBox() const { return m_pCondition; }

 signals:
  void FilterChanged();

 private:
  void Changed();

  QComboBox* m_pKind;
  QComboBox* m_pSizeOp;
  QSpinBox* m_pSize;
  QComboBox* m_pUnit;
  QCheckBox* m_pDated;
  QDateEdit* m_pFrom;
  QDateEdit* m_pTo;
  QComboBox* m_pState;
  QComboBox* m_pCondition;
  QToolButton* m_pClear;
  ResultFilter m_last;
  bool m_bQuiet = false;
};

}  // namespace kovra
