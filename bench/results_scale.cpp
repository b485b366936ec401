// The results page at scale: 200,000 files in 5,000 folders (one folder of 100,000 files, the rest in
// folders of about 20), shown in the real main frame on Qt's offscreen platform.
// Reports: building the tree (the scan's part, for reference), preparing the page (row tables, totals,
// models and views under the wait dialog), showing the big folder, marking it, Mark All, Unmark All, a
// sort of the big folder by size, Find through it, the thumbnail grid over it (switching, and 100 pages
// of scrolling: only cells in view are asked for), and the resident memory each step adds.
// Usage: build/bin/bench_results_scale [FILES] [FOLDERS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>

#include "core/ResultNode.h"
#include "ui/shell/AppState.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/PageHost.h"
#include "ui/models/ResultTreeModel.h"
#include "ui/pages/TreeListWnd.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/ThumbnailGrid.h"

using namespace kovra;

namespace {

double RssMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

struct Step {
  const char* m_pszName;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  double m_fRss = RssMiB();
  ~Step() {
    QApplication::processEvents();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_start).count();
    std::printf("%-34s %9.1f ms   RSS %+7.1f MiB (now %.1f MiB)\n", m_pszName, ms, RssMiB() - m_fRss, RssMiB());
  }
};

ResultNode* AddFile(ResultNode* folder, uint64_t counter) {
  ResultNode* node = NewChild(folder);
  node->m_nSize = 1000 + (counter * 7919) % 5000000;
  node->m_nStart = counter * 64;
  node->m_nAttributes = counter % 3 ? kAttrPresent : 0;
  node->m_nModifiedDate = uint16_t(((40 + counter % 4) << 9) | ((1 + counter % 12) << 5) | (1 + counter % 28));
  SetBuiltName(*node, u"IMG_" + std::u16string(std::to_string(counter).begin(), std::to_string(counter).end()) +
                          (counter % 5 ? u".JPG" : u".MOV"));
  return node;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const uint64_t files = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  const uint64_t folders = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5000;
  QApplication app(argc, argv);
  SetMessageBoxHandler([](const MessageBoxRequest&) { return QMessageBox::Ok; });
  std::printf("results page: %llu files in %llu folders\n", (unsigned long long)files, (unsigned long long)folders);

  std::setvbuf(stdout, nullptr, _IONBF, 0);
  CMainFrame frame;  // shows the home page, which starts without results
  frame.show();
  ResultNode* big = nullptr;
  {
    Step step{"build the result tree (scan side)"};
    g_pResultRoot = CreateResultRoot();
    AddFolderChild(g_pResultRoot, u"Data");
    ResultNode* data = FindChildByName(g_pResultRoot, u"Data");
    // 50 top folders, the rest below them; the first holds half of the files.
    std::vector<ResultNode*> all;
    const uint64_t top = std::min<uint64_t>(50, folders);
    for (uint64_t i = 0; i < folders; ++i) {
      ResultNode* parent = i < top ? data : all[i % top];
      const std::u16string name = u"DIR" + std::u16string(std::to_string(i).begin(), std::to_string(i).end());
      AddFolderChild(parent, name);
      all.push_back(parent->m_pLastChild);
    }
    big = all[top < folders ? top : 0];
    const uint64_t inBig = files / 2;
    uint64_t counter = 0;
    for (; counter < inBig; ++counter) AddFile(big, counter);
    for (uint64_t i = 0; counter < files; ++counter, ++i) AddFile(all[i % folders], counter);
  }

  NIMB_CTreeListWnd* page = nullptr;
  {
    Step step{"prepare the results page"};
    SendMessage(frame.PageHost(), WM_SCAN_FINISHED);
    page = qobject_cast<NIMB_CTreeListWnd*>(frame.PageHost()->ActivePage());
  }
  if (!page) {
    std::fprintf(stderr, "the results page did not open\n");
    return 1;
  }
  {
    Step step{"show the folder of 100,000 files"};
    page->ShowFolder(big);
  }
  {
    Step step{"mark that folder (tree check box)"};
    page->ToggleNodes({big});
  }
  {
    Step step{"Mark All"};
    page->MarkAll();
  }
  {
    Step step{"Unmark All"};
    page->UnmarkAll();
  }
  {
    Step step{"sort the 100,000 files by size"};
    page->List()->sortByColumn(CResultTreeModel::kColSize, Qt::DescendingOrder);
  }
  {
    Step step{"Find .mov, first match"};
    page->FindNext(QStringLiteral(".mov"));
  }
  {
    Step step{"Find Next x 100"};
    for (int i = 0; i < 100; ++i) page->FindNext(QStringLiteral(".mov"));
  }
  {
    Step step{"switch to the thumbnail grid"};
    page->ShowThumbnails(true);
  }
  {
    Step step{"scroll the grid, 100 pages"};
    QScrollBar* bar = page->Grid()->verticalScrollBar();
    for (int i = 0; i < 100; ++i) {
      bar->setValue(bar->value() + page->Grid()->viewport()->height());
      QApplication::processEvents();
    }
  }
  {
    Step step{"back to the list"};
    page->ShowThumbnails(false);
  }
  std::printf("totals: %llu files, %llu folders\n", (unsigned long long)g_ResultTotals.m_nAllFiles,
              (unsigned long long)g_ResultTotals.m_nAllFolders);
  return 0;
}
