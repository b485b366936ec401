/*
 * Turns a row of input controls into one ResultFilter value and signals when that value differs
 * from the last one reported. Edits reach Changed(), which updates the dependent controls, builds
 * the filter with Filter() and compares it with m_last before emitting. The signal carries no
 * data, so a listener reads the new value through Filter().
 */
#include "ui/widgets/FilterRow.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include "ui/look/Artwork.h"
#include "ui/shell/Texts.h"
#include "ui/models/ResultFormat.h"

namespace kovra {
namespace {

// The conditions offered, in the order the user reads them.
constexpr ECondition kOffered[] = {ECondition::Good,    ECondition::Damaged,           ECondition::Overwritten,
                                   ECondition::PartlyOverwritten, ECondition::Whole, ECondition::Rebuilt,
                                   ECondition::Unchecked, ECondition::Unknown};

QComboBox* Combo(QWidget* parent, const QString& tip) {
  auto* box = new QComboBox(parent);
  box->setToolTip(tip);
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return box;
}

}  // namespace

NIMB_CFilterRow::NIMB_CFilterRow(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 2, 2, 2);
  row->setSpacing(4);

  m_pKind = Combo(this, text::kFilterKindTip);
  m_pKind->addItem(text::kFilterAnyKind, 0);
  // The item data is a bit mask, with 0 for no restriction: k = 2 gives 4. Filter() casts it to 8
  // bits, so k must stay below 8.
  for (int k = 0; k < kFileKindCount; ++k) m_pKind->addItem(FileKindName(EFileKind(k)), 1 << k);

  m_pSizeOp = Combo(this, text::kFilterSizeTip);
  m_pSizeOp->addItems({text::kFilterAnySize, text::kFilterAtLeast, text::kFilterAtMost});
  m_pSize = new QSpinBox(this);
  m_pSize->setRange(0, 999999);
  m_pSize->setValue(100);
  m_pSize->setEnabled(false);
  m_pUnit = Combo(this, text::kFilterSizeTip);
  m_pUnit->addItems({"KB", "MB", "GB"});
  m_pUnit->setEnabled(false);

  m_pDated = new QCheckBox(text::kFilterDate, this);
  m_pDated->setToolTip(text::kFilterDateTip);
  m_pFrom = new QDateEdit(QDate::currentDate().addYears(-1), this);
  m_pTo = new QDateEdit(QDate::currentDate(), this);
  for (QDateEdit* edit : {m_pFrom, m_pTo}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("MM/dd/yy"));
    edit->setVisible(false);
  }

  m_pState = Combo(this, text::kFilterStateTip);
  m_pState->addItems({text::kFilterAnyState, text::kFilterDeleted, text::kFilterExisting});

  m_pCondition = Combo(this, text::kFilterConditionTip);
  m_pCondition->addItem(text::kFilterAnyCondition, 0);
  // The bit comes from the enum value, not from the position in the list, so kOffered can be
  // reordered without changing the masks. The mask must fit the 16 bits Filter() keeps.
  for (ECondition c : kOffered) m_pCondition->addItem(ConditionIcon(c), ConditionText(c), 1 << unsigned(c));

  m_pClear = new QToolButton(this);
  m_pClear->setText(text::kFilterClear);
  m_pClear->setToolTip(text::kFilterClearTip);

  for (QWidget* w : std::initializer_list<QWidget*>{m_pKind, m_pSizeOp, m_pSize, m_pUnit, m_pDated, m_pFrom, m_pTo,
                                                    m_pState, m_pCondition, m_pClear})
    row->addWidget(w);
  row->addStretch(1);

  // Connected after the boxes are filled, because adding the first item to an empty combo box
  // already changes its index. Changed() has therefore not run yet, and the enabled and visible
  // states above are set by hand.
  for (QComboBox* box : {m_pKind, m_pSizeOp, m_pUnit, m_pState, m_pCondition})
    connect(box, &QComboBox::currentIndexChanged, this, &NIMB_CFilterRow::Changed);
  connect(m_pSize, &QSpinBox::valueChanged, this, &NIMB_CFilterRow::Changed);
  connect(m_pDated, &QCheckBox::toggled, this, &NIMB_CFilterRow::Changed);
  for (QDateEdit* edit : {m_pFrom, m_pTo}) connect(edit, &QDateEdit::dateChanged, this, &NIMB_CFilterRow::Changed);
  connect(m_pClear, &QToolButton::clicked, this, &NIMB_CFilterRow::Clear);
}

ResultFilter NIMB_CFilterRow::Filter() const {
  ResultFilter f;
  f.m_nKinds = uint8_t(m_pKind->currentData().toUInt());
  if (m_pSizeOp->currentIndex() > 0) {
    // KB, MB and GB are indexes 0, 1 and 2, which shift by 10, 20 and 30 bits: 100 MB is 100 << 20
    // = 104857600. The value is widened first because a 32-bit int would overflow.
    const uint64_t bytes = uint64_t(m_pSize->value()) << (10 * (m_pUnit->currentIndex() + 1));
    if (m_pSizeOp->currentIndex() == 1) f.m_nMinSize = bytes;
    else f.m_nMaxSize = bytes;
  }
  if (m_pDated->isChecked()) {
    // The days may be entered in either order; the earlier one becomes the start.
    f.m_from = std::min(m_pFrom->date(), m_pTo->date());
    f.m_to = std::max(m_pFrom->date(), m_pTo->date());
  }
  // The item order must match the EState values. The clamp turns -1, a box without a selection,
  // into 0.
  f.m_nState = ResultFilter::EState(std::clamp(m_pState->currentIndex(), 0, 2));
  f.m_nConditions = uint16_t(m_pCondition->currentData().toUInt());
  return f;
}

void NIMB_CFilterRow::ShowStateFilter(bool show) {
  // Reset before hiding, so that an invisible box cannot go on filtering. The reset runs Changed()
  // and may emit FilterChanged.
  if (!show) m_pState->setCurrentIndex(0);
  m_pState->setVisible(show);
}

void NIMB_CFilterRow::Clear() {
  {
    // Each reset below calls Changed() at once; the flag holds back the signal so that listeners
    // see one change instead of several half-cleared filters. The number, unit and days keep their
    // values, which Filter() ignores while their filters are off.
    m_bQuiet = true;
    m_pKind->setCurrentIndex(0);
    m_pSizeOp->setCurrentIndex(0);
    m_pDated->setChecked(false);
    m_pState->setCurrentIndex(0);
    m_pCondition->setCurrentIndex(0);
    m_bQuiet = false;
  }
  Changed();
}

void NIMB_CFilterRow::Changed() {
  m_pSize->setEnabled(m_pSizeOp->currentIndex() > 0);
  m_pUnit->setEnabled(m_pSizeOp->currentIndex() > 0);
  // The two days take room only while the date filter is on.
  m_pFrom->setVisible(m_pDated->isChecked());
  m_pTo->setVisible(m_pDated->isChecked());
  // Checked after the enabled and visible states are updated, so these stay right during Clear()
  // too.
  if (m_bQuiet) return;
  const ResultFilter now = Filter();
  if (now == m_last) return;
  m_last = now;
  emit FilterChanged();
}

}  // namespace kovra
