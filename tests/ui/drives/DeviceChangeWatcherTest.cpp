// Hot-plug: a drive that arrives or leaves (here in a fake /sys/block tree, polled) gives one signal per
// burst of changes.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "ui/drives/DeviceChangeWatcher.h"

namespace kovra::ui {
namespace {

namespace fs = std::filesystem;

void AddBlock(const fs::path& dir, const std::string& size, bool partition = false) {
  fs::create_directories(dir);
  std::ofstream(dir / "size") << size << "\n";
  if (partition) std::ofstream(dir / "partition") << "1\n";
}

TEST(DeviceChangeWatcher, ArrivalRemovalAndNewMediumEachGiveOneSignal) {
  QTemporaryDir tmp;
  const fs::path sys = tmp.path().toStdString();
  AddBlock(sys / "sda", "1000");
  AddBlock(sys / "sdb", "0");  // a card reader without a card
  CDeviceChangeWatcher::Options options;
  options.m_bUseEvents = false;
  options.m_strSysBlock = sys.string();
  options.m_nPollMs = 20;
  options.m_nSettleMs = 60;
  CDeviceChangeWatcher watcher(options);
  QSignalSpy spy(&watcher, &CDeviceChangeWatcher::devicesChanged);

  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"a stick with two partitions arrives",
       [&] {
         AddBlock(sys / "sdc", "2000");
         AddBlock(sys / "sdc" / "sdc1", "1000", true);
         AddBlock(sys / "sdc" / "sdc2", "900", true);
       }},
      {"a card goes into the reader", [&] { AddBlock(sys / "sdb", "64"); }},
      {"the stick leaves", [&] { fs::remove_all(sys / "sdc"); }},
  };
  for (const auto& [what, change] : steps) {
    SCOPED_TRACE(what);
    spy.clear();
    change();
    EXPECT_TRUE(spy.wait(2000));
    QTest::qWait(200);  // nothing more follows from the same change
    EXPECT_EQ(spy.count(), 1);
  }
  spy.clear();
  QTest::qWait(200);
  EXPECT_EQ(spy.count(), 0) << "no signal without a change";
}

}  // namespace
}  // namespace kovra::ui
