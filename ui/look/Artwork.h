#pragma once
// The program's pictures and icons, drawn in code at their stated sizes.
#include <QIcon>
#include <QPixmap>

#include "core/NodeDetails.h"

namespace kovra {

enum ButtonIconId {
  kIconBack = 343,
  kIconNext = 344,
  kIconHelp = 346,
  kIconMarkAll = 348,
  kIconUnmarkAll = 350,
};

// The page host's background (880 x 451), stretched over the page host.
QPixmap PageHostPicture();
// The home page's background (680 x 321); the page writes its texts over it.
QPixmap HomePicture();
// The format page's right pane (454 x 321); the pane writes its texts over it.
QPixmap FormatHintPicture();
// 16 x 16 button icons.
QPixmap ButtonIcon(ButtonIconId id);
// The application icon (several sizes).
QIcon AppIcon();
// The 16 x 16 mark of a found item's condition: a green tick (good, whole), a teal tick (rebuilt), an amber
// exclamation (damaged, partly overwritten), a red cross (overwritten), a grey dash (unchecked); none for
// an unknown condition.
QIcon ConditionIcon(ECondition condition);

}  // namespace kovra
