#pragma once
// NIMB_CTreeView: the folder tree of the result page, with tri-state check boxes. Space toggles the mark
// of the selected folder.
#include <QTreeView>

#include "core/ResultNode.h"

namespace kovra {

class NIMB_CTreeView : public QTreeView {
  Q_OBJECT

 public:
  explicit NIMB_CTreeView(QWidget* parent = nullptr);
  ResultNode* SelectedFolder() const;

 signals:
  void ToggleRequested(std::vector<kovra::ResultNode*> nodes);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace kovra
