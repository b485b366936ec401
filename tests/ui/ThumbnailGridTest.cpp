// The thumbnail grid over a large folder: it asks for the pictures of the cells in view only.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <set>

#include "core/bytes/Utf16.h"
#include "tests/ui/ResultTreeSupport.h"
#include "ui/models/ResultIndex.h"
#include "ui/models/ResultListProxy.h"
#include "ui/models/ResultTreeModel.h"
#include "ui/widgets/ThumbnailGrid.h"

namespace kovra {
namespace {

TEST(ThumbnailGrid, AsksOnlyForThePicturesOfCellsInView) {
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* jpg = test::AddGroup(InstallFileTypeNode(root.get()), u"jpg");
  constexpr int kItems = 20000;
  for (int i = 0; i < kItems; ++i) {
    const std::string name = "file" + std::to_string(i) + ".jpg";
    test::AddCarved(jpg, std::u16string(name.begin(), name.end()), 1000 + i, 100 + i);
  }
  auto index = CResultIndex::Build(root.get());
  CResultTreeModel model(CResultTreeModel::Mode::Items);
  model.SetIndex(index);
  CResultListProxy proxy;
  proxy.setSourceModel(&model);
  proxy.SetShownFolder(jpg);

  NIMB_CThumbnailGrid grid;
  std::vector<const ResultNode*> asked;
  QImage picture(120, 90, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  grid.SetPictureLookup([&](const ResultNode* node) {
    asked.push_back(node);
    return GridPicture{&picture, {}, false};
  });
  grid.setModel(&proxy);
  grid.setRootIndex(proxy.mapFromSource(model.IndexOf(jpg)));
  grid.resize(640, 420);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

  // Every node asked for lies in view, and about a screenful is asked for.
  const auto inView = [&](const ResultNode* node) {
    const QModelIndex at = proxy.mapFromSource(model.IndexOf(node));
    return grid.viewport()->rect().intersects(grid.visualRect(at));
  };
  const auto check = [&](const char* where) {
    SCOPED_TRACE(where);
    QTest::qWait(50);
    ASSERT_FALSE(asked.empty());
    const std::set<const ResultNode*> distinct(asked.begin(), asked.end());
    const int columns = grid.viewport()->width() / NIMB_CThumbnailGrid::kCellWidth;
    const int rows = grid.viewport()->height() / NIMB_CThumbnailGrid::kCellHeight + 2;
    EXPECT_LE(distinct.size(), size_t(columns * rows));
    for (const ResultNode* node : distinct) EXPECT_TRUE(inView(node)) << Utf16ToUtf8(node->Name());
    asked.clear();
  };
  check("top");
  grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() / 2);
  check("middle");
  grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
  check("bottom");
  EXPECT_TRUE(inView(jpg->m_pLastChild));

  // Scrolling page by page through the whole folder asks for each cell at most about once per page shown,
  // and never for cells scrolled past without being shown.
  grid.verticalScrollBar()->setValue(0);
  QTest::qWait(20);
  asked.clear();
  for (int step = 0; step < 20; ++step) {
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + grid.viewport()->height());
    QApplication::processEvents();
  }
  const std::set<const ResultNode*> distinct(asked.begin(), asked.end());
  EXPECT_LT(distinct.size(), size_t(kItems / 10));
}

}  // namespace
}  // namespace kovra
