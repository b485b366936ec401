/*
 * Draws result rows as picture cells and turns keys and clicks into signals; it changes no marks
 * and opens no folder itself. A delegate paints each cell, taking the picture from the grid's
 * lookup and the name and mark from the model. The mouse handler tests against the same check box
 * rectangle that the delegate draws, so the two must go on sharing it. Input with no special
 * meaning here goes on to QListView.
 */
#include "ui/widgets/ThumbnailGrid.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/shell/Texts.h"
#include "ui/models/ResultTreeModel.h"
#include "ui/widgets/ResultViews.h"

namespace kovra {
namespace {

class CGridCellDelegate : public QStyledItemDelegate {
 public:
  explicit CGridCellDelegate(NIMB_CThumbnailGrid* grid) : QStyledItemDelegate(grid), m_pGrid(grid) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {NIMB_CThumbnailGrid::kCellWidth, NIMB_CThumbnailGrid::kCellHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const ResultNode* node = ResultNodeAt(index);
    const QRect cell = option.rect.adjusted(2, 2, -2, -2);
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& look = option.palette;
    painter->save();
    // The name keeps the ordinary text colour in a selected cell, so the highlight behind it is
    // lightened.
    painter->fillRect(cell, selected ? look.color(QPalette::Highlight).lighter(170) : look.color(QPalette::Base));
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(look.color(QPalette::Highlight));
      // With a one-pixel pen drawRect reaches one pixel beyond the given size, so the size is cut
      // by one to stay inside the cell.
      painter->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    const int side = NIMB_CThumbnailGrid::kPictureSide;
    // A cell of 148 by 172 is 144 by 168 inside its margin, which leaves 8 pixels on either side
    // of the 128-pixel square.
    const QRect area(cell.left() + (cell.width() - side) / 2, cell.top() + 4, side, side);
    const GridPicture picture = node ? m_pGrid->PictureOf(node) : GridPicture{};
    if (picture.m_pImage && !picture.m_pImage->isNull()) {
      // A picture of 640 by 480 becomes 128 by 96 and starts 16 pixels below the top of the
      // square; smaller pictures are enlarged. The + 1 makes up for QRect::center(), which lies
      // left of and above the true middle when a side is even.
      const QSize fitted = picture.m_pImage->size().scaled(area.size(), Qt::KeepAspectRatio);
      const QRect target(area.center().x() - fitted.width() / 2 + 1, area.center().y() - fitted.height() / 2 + 1,
                         fitted.width(), fitted.height());
      painter->setRenderHint(QPainter::SmoothPixmapTransform);
      painter->drawImage(target, *picture.m_pImage);
    } else {
      const QIcon icon = picture.m_icon.isNull() ? m_pGrid->style()->standardIcon(QStyle::SP_FileIcon) : picture.m_icon;
      // The icon gets the middle half of the square, 64 by 64 pixels.
      icon.paint(painter, area.adjusted(side / 4, side / 4, -side / 4, -side / 4));
    }
    if (picture.m_bMarked) {
      const QIcon warning = m_pGrid->style()->standardIcon(QStyle::SP_MessageBoxWarning);
      warning.paint(painter, QRect(area.right() - 24, area.bottom() - 24, 24, 24));
    }
    // The name, in at most two lines.
    const QRect nameRect(cell.left() + 4, area.bottom() + 4, cell.width() - 8, cell.bottom() - area.bottom() - 4);
    painter->setPen(look.color(QPalette::Text));
    painter->setFont(option.font);
    const QString name = index.data(Qt::DisplayRole).toString();
    // For a name 136 pixels wide the limit is 264, two lines less 8 pixels of slack for what a
    // line break leaves unused.
    const QString shown = option.fontMetrics.elidedText(name, Qt::ElideMiddle, nameRect.width() * 2 - 8);
    painter->drawText(nameRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, shown);
    // The mark.
    QStyleOptionButton box;
    // Drawn after the picture, because the box overlaps the picture's corner.
    box.rect = GridCheckBoxRect(option.rect);
    const QVariant check = index.data(Qt::CheckStateRole);
    const auto state = check.isValid() ? Qt::CheckState(check.toInt()) : Qt::Unchecked;
    box.state = QStyle::State_Enabled |
                (state == Qt::Checked ? QStyle::State_On : state == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                                                           : QStyle::State_Off);
    m_pGrid->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_pGrid);
    painter->restore();
  }

 private:
  NIMB_CThumbnailGrid* m_pGrid;
};

}  // namespace

QRect GridCheckBoxRect(const QRect& cell) { return {cell.left() + 6, cell.top() + 6, 16, 16}; }

NIMB_CThumbnailGrid::NIMB_CThumbnailGrid(QWidget* parent) : QListView(parent) {
  setViewMode(QListView::ListMode);  // a flow of uniform cells: laid out by arithmetic, not per item
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setGridSize({kCellWidth, kCellHeight});
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setItemDelegate(new CGridCellDelegate(this));
}

// Items are painted on the viewport, so that is what must be updated. The paint is only scheduled,
// so several pictures arriving together can share one repaint.
void NIMB_CThumbnailGrid::Refresh() { viewport()->update(); }

std::vector<ResultNode*> NIMB_CThumbnailGrid::SelectedNodes() const { return SelectedResultNodes(*this); }

void NIMB_CThumbnailGrid::paintEvent(QPaintEvent* event) {
  if (model() && model()->rowCount(rootIndex()) > 0) QListView::paintEvent(event);
  else PaintNoItems(*this);
}

void NIMB_CThumbnailGrid::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
    const std::vector<ResultNode*> nodes = SelectedNodes();
    if (!nodes.empty()) emit ToggleRequested(nodes);
    // Taken even when nothing is selected, so that QListView does not act on Space itself.
    event->accept();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // Enter acts on the current cell, while Space acts on the selected ones.
    if (ResultNode* node = ResultNodeAt(currentIndex())) {
      if (node->IsFolder()) emit OpenFolderRequested(node);
      else emit PreviewRequested(node);
      event->accept();
      return;
    }
  }
  QListView::keyPressEvent(event);
}

void NIMB_CThumbnailGrid::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  const QModelIndex index = indexAt(at);
  // A press on the box does not reach QListView, so the selection stays as it is, and one cell is
  // toggled even when several are selected.
  if (event->button() == Qt::LeftButton && index.isValid() && GridCheckBoxRect(visualRect(index)).contains(at)) {
    if (ResultNode* node = ResultNodeAt(index)) emit ToggleRequested({node});
    event->accept();
    return;
  }
  QListView::mousePressEvent(event);
}

void NIMB_CThumbnailGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    // Empty space gives an invalid index and so a null node; the event then goes on to the base
    // class.
    if (ResultNode* node = ResultNodeAt(index)) {
      if (node->IsFolder()) emit OpenFolderRequested(node);
      else emit PreviewRequested(node);
      event->accept();
      return;
    }
  }
  QListView::mouseDoubleClickEvent(event);
}

void NIMB_CThumbnailGrid::contextMenuEvent(QContextMenuEvent* event) {
  // The attribute test below is exact: a folder with any further attribute bit still gets the
  // menu.
  ResultNode* node = ResultNodeAt(indexAt(event->pos()));
  // A folder that is present on the medium has nothing to preview.
  if (!node || node->m_nAttributes == (kAttrPresent | kAttrFolder)) return;
  QMenu menu(this);
  QAction* preview = menu.addAction(QString::fromUtf8(text::kPreview));
  if (menu.exec(event->globalPos()) == preview) emit PreviewRequested(node);
}

}  // namespace kovra
