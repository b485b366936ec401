#pragma once
// NIMB_CThumbnailGrid: the second view of the result list. The same rows as NIMB_CListView (same model,
// same root, and it may share its selection model) as a grid of cells: a thumbnail, or the item kind's
// icon, over the name, with the mark's check box in the corner.
//
// The grid holds no pictures: for each cell it paints it asks its picture lookup, which may answer with
// the thumbnail, or start getting it. Qt paints only the cells in view, so only those are asked for;
// Refresh() repaints when a picture has arrived. Uniform cells keep a folder of 200,000 items as cheap as
// the list. Space toggles the marks of the selected cells, a click on the check box toggles one,
// double-clicking a folder asks to open it and a file to preview it; the context menu offers "Preview".
// GUI thread only.
#include <QIcon>
#include <QListView>
#include <functional>
#include <vector>

#include "core/ResultNode.h"

namespace kovra {

struct GridPicture {
  const QImage* m_pImage = nullptr;  // the thumbnail, when there is one now (valid during the paint)
  QIcon m_icon;                      // else this
  bool m_bMarked = false;            // the picture decoder failed on this file: drawn with a warning sign
};

class NIMB_CThumbnailGrid : public QListView {
  Q_OBJECT
 public:
  using PictureLookup = std::function<GridPicture(const ResultNode* node)>;
  static constexpr int kCellWidth = 148;
  static constexpr int kCellHeight = 172;
  static constexpr int kPictureSide = 128;

  explicit NIMB_CThumbnailGrid(QWidget* parent = nullptr);
  void SetPictureLookup(PictureLookup lookup) { m_fnLookup = std::move(lookup); }
  GridPicture PictureOf(const ResultNode* node) const { return m_fnLookup ? m_fnLookup(node) : GridPicture{}; }
  // A picture arrived: the cells in view are painted again.
  void Refresh();
  std::vector<ResultNode*> SelectedNodes() const;

 signals:
  void OpenFolderRequested(kovra::ResultNode* folder);
  void ToggleRequested(std::vector<kovra::ResultNode*> nodes);
  void PreviewRequested(kovra::ResultNode* node);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  PictureLookup m_fnLookup;
};

// The check box's place in a cell.
QRect GridCheckBoxRect(const QRect& cell);

}  // namespace kovra
