// How the program's controls look and answer: button faces and text contrast, the default button of a
// question, and the one definition of size units.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "ui/shell/MainFrame.h"
#include "ui/shell/MessageBox.h"
#include "ui/look/Theme.h"
#include "ui/models/ResultFormat.h"
#include "ui/widgets/KovraButton.h"

namespace kovra {
namespace {

// Every face a button can show keeps its text readable (4.5:1), and a disabled button is plainly unlike
// an enabled one of either kind.
TEST(Look, ButtonFacesKeepTheirTextReadableAndDisabledOnesAreGrey) {
  QWidget parent;
  CKovraButton page("Next", 1, &parent), strip("Mark All", 2, &parent);
  CKovraButton::StylePageButton(page);
  CKovraButton::StyleStripButton(strip);
  parent.show();
  for (CKovraButton* button : {&page, &strip}) {
    SCOPED_TRACE(button->text().toStdString());
    button->setEnabled(true);
    const QColor enabledFace = button->BackgroundColour();
    EXPECT_GE(look::ContrastRatio(button->TextColour(), enabledFace), 4.5);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button, &enter);
    ASSERT_TRUE(button->IsHovered());
    EXPECT_GE(look::ContrastRatio(button->TextColour(), button->BackgroundColour()), 4.5) << "under the pointer";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);

    button->setEnabled(false);
    const QColor disabledFace = button->BackgroundColour();
    EXPECT_EQ(disabledFace, look::kDisabledFace);
    EXPECT_EQ(disabledFace.hslSaturation(), look::kDisabledFace.hslSaturation());
    EXPECT_LT(disabledFace.hslSaturation(), 40) << "grey, not a tint of the enabled face";
    EXPECT_GE(look::ContrastRatio(button->TextColour(), disabledFace), 4.5);
  }
}

// Enter on the real box presses the button the caller made default.
TEST(Look, AQuestionAnswersEnterWithItsDefaultButton) {
  const MessageBoxHandler previous = SetMessageBoxHandler({});
  for (const auto wanted : {QMessageBox::No, QMessageBox::Yes}) {
    QTimer::singleShot(0, [] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(KovraMessageBox(nullptr, "Cancel?", "Attention", QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No, wanted),
              wanted);
  }
  SetMessageBoxHandler(previous);
}

// One definition of KB, MB and GB: 1024-based, the status summary's, for every size text.
TEST(Look, SizesUseOneDefinitionOfTheUnits) {
  struct Case {
    uint64_t m_nBytes;
    const char* m_pszText;
  };
  for (const Case c : {Case{623339, "608.73 KB"}, Case{1048576, "1024.00 KB"}, Case{1048577, "1.00 MB"},
                       Case{1073741824, "1024.00 MB"}, Case{3ull << 30, "3.00 GB"}}) {
    EXPECT_EQ(SizeText(c.m_nBytes).toStdString(), c.m_pszText);
  }
  EXPECT_TRUE(RecoveredSummaryText(623339, 6, 2).startsWith("Recovered 608.73 KB data in 6 (files) in"));
  EXPECT_TRUE(SelectedSummaryText(623339, 6, 2).startsWith("Selected 608.73 KB"));
}

}  // namespace
}  // namespace kovra
