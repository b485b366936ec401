/*
 * Presents the rows of a CResultIndex to Qt's views, as a folder tree or as a list with columns.
 * Row lookups go through RowsUnder, which picks the folder list or the full list by mode, and
 * IndexOf goes the other way from a node to its row; the two must agree on the mode. Cell contents
 * are read from the node at the moment a view asks. Mark changes made outside reach the views
 * through RefreshMarks, since the model does not watch the nodes.
 */
#include "ui/models/ResultTreeModel.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include "ui/look/Artwork.h"
#include "ui/models/ResultFormat.h"

namespace kovra {
namespace {

constexpr int kIconSize = 16;

bool Present(const ResultNode& node) { return (node.m_nAttributes & kAttrPresent) != 0; }

// The icon with a small red cross in its lower right corner: the item is not present on the medium.
QIcon WithCross(const QIcon& base) {
  QPixmap pixmap = base.pixmap(kIconSize, kIconSize);
  // The base icon may have no image to give, and QPainter cannot paint on a null pixmap; the cross
  // then stands on a transparent square.
  if (pixmap.isNull()) {
    pixmap = QPixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
  }
  pixmap.setDevicePixelRatio(1.0);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // With a size of 16 the box starts at 8 and is 7.5 wide, ending at 15.5, half a pixel inside the
  // edge. The cross, inset by 2, runs from 10 to 13.5.
  const QRectF box(kIconSize * 0.5, kIconSize * 0.5, kIconSize * 0.5 - 0.5, kIconSize * 0.5 - 0.5);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(box);
  painter.setPen(QPen(QColor(214, 32, 32), 1.8, Qt::SolidLine, Qt::RoundCap));
  const QRectF x = box.adjusted(2, 2, -2, -2);
  painter.drawLine(x.topLeft(), x.bottomRight());
  painter.drawLine(x.topRight(), x.bottomLeft());
  painter.end();
  return QIcon(pixmap);
}

}  // namespace

CResultTreeModel::CResultTreeModel(Mode mode, QObject* parent) : QAbstractItemModel(parent), m_nMode(mode) {}

// Existing indexes hold node pointers from the previous tree, so the swap is made inside a model
// reset, which tells views and proxies to drop them. The bold folder is such a pointer too and is
// cleared with them.
void CResultTreeModel::SetIndex(std::shared_ptr<const CResultIndex> index) {
  beginResetModel();
  m_pIndex = std::move(index);
  m_pBoldFolder = nullptr;
  endResetModel();
}

// The pointer is cast unchecked, so the index must be one of this model's own. A proxy's index has
// to be mapped to the source first.
ResultNode* CResultTreeModel::NodeOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<ResultNode*>(index.internalPointer()) : nullptr;
}

const std::vector<ResultNode*>* CResultTreeModel::RowsUnder(const QModelIndex& parent) const {
  if (!m_pIndex) return nullptr;
  if (!parent.isValid()) return &m_pIndex->TopLevel();
  // Children hang from column 0 alone, as Qt's views expect; the other cells of a row have none.
  if (parent.column() != 0) return nullptr;
  const CResultIndex::Rows* rows = m_pIndex->RowsOf(NodeOf(parent));
  if (!rows) return nullptr;
  return m_nMode == Mode::Folders ? &rows->m_folders : &rows->m_all;
}

QModelIndex CResultTreeModel::IndexOf(const ResultNode* node, int column) const {
  if (!node || !m_pIndex) return {};
  // Stays -1 when the node has no row in this mode, such as a file in folder mode, and the result
  // is then an invalid index.
  int row = -1;
  if (const CResultIndex::Rows* rows = m_pIndex->RowsOf(node)) {
    row = m_nMode == Mode::Folders ? rows->m_nRowInFolders : rows->m_nRowInAll;
  } else if (m_nMode == Mode::Items && node->m_pParent) {
    // A file: its place among its folder's children.
    if (const CResultIndex::Rows* siblings = m_pIndex->RowsOf(node->m_pParent)) {
      // No row number is stored for a file, so this scans the folder's children; the cost grows
      // with the size of the folder.
      const auto& all = siblings->m_all;
      for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == node) row = int(i);
    }
  }
  if (row < 0) return {};
  return createIndex(row, column, const_cast<ResultNode*>(node));
}

QModelIndex CResultTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const std::vector<ResultNode*>* rows = RowsUnder(parent);
  // The test for a negative row comes before the cast to size_t, which would turn -1 into a huge
  // number.
  if (!rows || row < 0 || size_t(row) >= rows->size() || column < 0 || column >= columnCount()) return {};
  return createIndex(row, column, (*rows)[size_t(row)]);
}

QModelIndex CResultTreeModel::parent(const QModelIndex& child) const {
  const ResultNode* node = NodeOf(child);
  if (!node || !m_pIndex || !node->m_pParent || !m_pIndex->RowsOf(node->m_pParent)) return {};
  // A top-level node's m_pParent is null; anything else has an indexed folder as parent.
  return IndexOf(node->m_pParent);
}

int CResultTreeModel::rowCount(const QModelIndex& parent) const {
  const std::vector<ResultNode*>* rows = RowsUnder(parent);
  return rows ? int(rows->size()) : 0;
}

int CResultTreeModel::columnCount(const QModelIndex&) const { return m_nMode == Mode::Folders ? 1 : kColumnCount; }

// Follows the mode: in the folder tree, a folder holding just files reports no children and so
// gets no expander.
bool CResultTreeModel::hasChildren(const QModelIndex& parent) const {
  const std::vector<ResultNode*>* rows = RowsUnder(parent);
  return rows && !rows->empty();
}

// Icons are looked up in m_icons first, because theme and MIME lookups are slow to repeat for each
// painted row. The cache fills from const calls, hence the mutable member.
QIcon CResultTreeModel::IconFor(const ResultNode& node) const {
  QString key;
  if (node.IsFolder()) {
    key = QStringLiteral("/");
  } else {
    const QString name = QStringView(node.Name()).toString();
    const int dot = name.lastIndexOf(u'.');
    // The dot must not come first: "a.tar.gz" gives "gz", while ".profile" and "README" both give
    // the empty key and share one icon.
    key = dot > 0 ? name.mid(dot + 1).toLower() : QString();
  }
  const bool cross = !Present(node);
  if (cross) key.prepend(u'x');
  auto it = m_icons.constFind(key);
  if (it != m_icons.constEnd()) return *it;

  QIcon icon;
  QStyle* style = QApplication::style();
  if (node.IsFolder()) {
    icon = QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon));
  } else {
    // MatchExtension judges by the name alone and opens no file, which suits items that exist only
    // in the result tree.
    static const QMimeDatabase mimes;
    const QMimeType type =
        mimes.mimeTypeForFile(QStringView(node.Name()).toString(), QMimeDatabase::MatchExtension);
    // Falls back from the type's own icon to its generic one, then to the style's plain file icon.
    icon = QIcon::fromTheme(type.iconName(),
                            QIcon::fromTheme(type.genericIconName(), style->standardIcon(QStyle::SP_FileIcon)));
  }
  if (cross) icon = WithCross(icon);
  m_icons.insert(key, icon);
  return icon;
}

QVariant CResultTreeModel::data(const QModelIndex& index, int role) const {
  const ResultNode* node = NodeOf(index);
  if (!node) return {};
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      const bool tip = role == Qt::ToolTipRole;
      switch (column) {
        case kColName: return tip ? NodeNameTip(*node) : QStringView(node->Name()).toString();
        case kColSize: return node->IsFolder() ? QString() : SizeKBText(node->m_nSize);
        case kColModified: return NodeTimeText(*node, false, tip);
        case kColCreated: return NodeTimeText(*node, true, tip);
        case kColCondition: {
          // An unknown condition is left blank, as it is for folders.
          const ECondition condition = ConditionOf(*node);
          return node->IsFolder() || condition == ECondition::Unknown ? QString() : ConditionText(condition);
        }
      }
      return {};
    }
    case Qt::DecorationRole:
      if (column == kColCondition && !node->IsFolder()) return ConditionIcon(ConditionOf(*node));
      return column == kColName ? QVariant(IconFor(*node)) : QVariant();
    case Qt::CheckStateRole:
      if (column != kColName) return {};
      // The list has no third state: a partly marked folder (2) appears checked here, while the
      // folder tree shows it as partial.
      if (m_nMode == Mode::Items) return node->m_nMarkState ? Qt::Checked : Qt::Unchecked;
      return node->m_nMarkState == 1 ? Qt::Checked : node->m_nMarkState == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
    case Qt::FontRole:
      if (node == m_pBoldFolder && column == kColName) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    case kNodeRole:
      // Proxies pass data roles through, so code holding a proxy index can get the node this way
      // without mapping the index.
      return QVariant::fromValue(quintptr(node));
    case kSortRole:
      switch (column) {
        // Raw bytes, so sizes compare as numbers: 900 comes before 1000, which as text would be
        // the other way round. Folders count as 0.
        case kColSize: return qulonglong(node->IsFolder() ? 0 : node->m_nSize);
        case kColModified: return NodeTimeKey(*node, false);
        case kColCreated: return NodeTimeKey(*node, true);
        case kColCondition: return uint(ConditionOf(*node));
        default: return QStringView(node->Name()).toString();
      }
  }
  return {};
}

// The value offered by the view is ignored; the receiver of the signal decides the new mark from
// the node. True means the request was passed on, not that this function changed a mark.
bool CResultTreeModel::setData(const QModelIndex& index, const QVariant&, int role) {
  ResultNode* node = NodeOf(index);
  if (!node || role != Qt::CheckStateRole || index.column() != kColName) return false;
  emit ToggleRequested(node);
  return true;
}

Qt::ItemFlags CResultTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kColName) f |= Qt::ItemIsUserCheckable;
  if (!hasChildren(index)) f |= Qt::ItemNeverHasChildren;
  return f;
}

QVariant CResultTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // In the order of the Column enum; a new column needs its heading at the same position, or the
  // lookup below reads the wrong entry.
  static const char* const kHeadings[] = {"Name", "Size", "Modified", "Created", "Condition"};
  return section >= 0 && section < kColumnCount ? QString::fromLatin1(kHeadings[section]) : QVariant();
}

void CResultTreeModel::RefreshMarks(const std::vector<const ResultNode*>& parents) {
  if (!m_pIndex) return;
  // Naming the role tells views that text, icons and sort keys have not changed.
  const QList<int> roles{Qt::CheckStateRole};
  const int top = int(m_pIndex->TopLevel().size());
  // Skipped when empty, because row -1 would give an invalid index.
  if (top) emit dataChanged(index(0, 0), index(top - 1, 0), roles);
  for (const ResultNode* folder : parents) {
    const CResultIndex::Rows* rows = m_pIndex->RowsOf(folder);
    if (!rows) continue;
    // Has to pick the same list as RowsUnder, or the last row below could lie outside the model.
    const size_t n = m_nMode == Mode::Folders ? rows->m_folders.size() : rows->m_all.size();
    if (!n) continue;
    const QModelIndex parent = IndexOf(folder);
    emit dataChanged(index(0, 0, parent), index(int(n) - 1, 0, parent), roles);
  }
}

void CResultTreeModel::SetBoldFolder(const ResultNode* folder) {
  const ResultNode* old = m_pBoldFolder;
  // Set before the signals go out, as a view may ask for the font again while handling them. Both
  // the old and the new folder are announced, so one loses the bold type and the other gains it; a
  // null or unlisted folder gives an invalid index and is passed over.
  m_pBoldFolder = folder;
  for (const ResultNode* n : {old, folder}) {
    const QModelIndex at = IndexOf(n);
    if (at.isValid()) emit dataChanged(at, at, {Qt::FontRole});
  }
}

}  // namespace kovra
