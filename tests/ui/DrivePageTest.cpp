// The drive page with an injected discovery: groups, columns and rows, the marquee while listing, one
// listing at a time, selection and Next, the messages when a drive cannot be opened (and the disk service
// route when the system refuses), disk images added with "Open Image..." or named on the command line and
// scanned to their results, and "Open Scan Info".
#include <QHeaderView>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "platform/DriveDiscovery.h"
#include "sources/SourceOpener.h"
#include "tests/session/FakeDiscovery.h"
#include "tests/support/PartitionedImages.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/drives/PrivateDiskBus.h"
#include "ui/shell/Texts.h"
#include "ui/drives/DeviceOpening.h"
#include "ui/pages/DriveListingWnd.h"
#include "ui/pages/FileFormatSelectionWnd.h"
#include "ui/pages/MarkStrip.h"

namespace kovra::test {
namespace {

// A FAT16 boot sector, enough for volume detection.
std::vector<uint8_t> Fat16Volume() {
  std::vector<uint8_t> v(8 << 20, 0);
  v[0] = 0xEB; v[1] = 0x3C; v[2] = 0x90;
  v[0x0B] = 0x00; v[0x0C] = 0x02;  // 512 bytes per sector
  v[0x0D] = 4;                      // sectors per cluster
  v[0x0E] = 1;                      // reserved sectors
  v[0x10] = 2;                      // FATs
  v[0x11] = 0x00; v[0x12] = 0x02;  // 512 root entries
  v[0x16] = 32;                     // sectors per FAT
  v[0x20] = 0x00; v[0x21] = 0x40; v[0x22] = 0x01;  // total sectors (high half non-zero)
  for (int i = 0; i < 8; ++i) v[0x36 + i] = uint8_t("FAT16   "[i]);
  v[510] = 0x55; v[511] = 0xAA;
  return v;
}

// What the system reports (a card reader's card, a fixed disk with a labelled and an unlabelled volume, a
// USB stick that calls itself removable); disk images are probed for real.
class Machine : public FakeDiscovery {
 public:
  Machine() {
    m_disks = {{"Generic SD Card", "/dev/sdb", "3031", 8ull << 20, 512, DriveType::Removable},
               {"Samsung SSD 860", "/dev/sda", "S3Z9NB0K", 256ull << 30, 512, DriveType::Fixed}};
    m_volumes = {{"/dev/sda1", 100ull << 30, DriveType::Fixed, Facts("NTFS", "System", 0x1234)},
                 {"/dev/sda2", 3ull << 30, DriveType::Fixed, Facts("FAT32", "", 0x5678)},
                 {"/dev/sdc1", 16ull << 30, DriveType::Removable, Facts("exFAT", "STICK", 0x9)}};
  }
  IVolumeProber& Prober() override { return m_pSystem->Prober(); }

 private:
  std::shared_ptr<IDriveDiscovery> m_pSystem{platform::CreateSystemDriveDiscovery()};
};

class DrivePage : public UiTest {
 protected:
  void SetUp() override {
    m_saved = DriveServices();
    DrivePageServices& s = DriveServices();
    s.m_fnMakeDiscovery = [this]() -> std::unique_ptr<IDriveDiscovery> {
      std::unique_lock lock(m_mutex);
      ++m_nListings;
      m_nMaxConcurrent = std::max(m_nMaxConcurrent, ++m_nConcurrent);
      m_cv.wait(lock, [this] { return !m_bHold; });
      --m_nConcurrent;
      return std::make_unique<Machine>(m_machine);
    };
    // The machine's devices from memory; /dev/sda refuses the program, as a disk does without rights.
    s.m_fnOpener = [this](const std::u16string& name) {
      OpenedDevice d;
      const auto it = m_media.find(Utf16ToUtf8(name));
      if (it != m_media.end()) {
        d.m_pDevice = std::make_unique<MemoryDevice>(it->second);
        d.m_nKind = DeviceKind::Physical;
        return d;
      }
      if (name.rfind(u"/dev/", 0) != 0) return sources::OpenSourceReadOnly(name);  // disk images
      d.m_bAccessDenied = true;
      d.m_strError = "Reading " + Utf16ToUtf8(name) + " needs administrator rights (for example: sudo kovrarecovery).";
      return d;
    };
    s.m_fnImageOpener = sources::DefaultSourceOpener();
    s.m_fnAskImagePath = [this](QWidget*) { return m_strAnswerPath; };
    s.m_fnAskScanInfoPath = [this](QWidget*) { return m_strAnswerPath; };
    m_media["/dev/sdb"] = std::vector<uint8_t>(8 << 20, 0);
    m_media["/dev/sda2"] = Fat16Volume();
    UiTest::SetUp();
  }
  void TearDown() override {
    Hold(false);
    if (auto* page = Page<NIMB_CDriveListingWnd>()) WaitListed(page);
    UiTest::TearDown();
    DriveServices() = m_saved;
    AddedDiskImages().clear();
  }

  void Hold(bool hold) {
    {
      std::lock_guard lock(m_mutex);
      m_bHold = hold;
    }
    m_cv.notify_all();
  }
  NIMB_CDriveListingWnd* OpenDrivePage(bool lost) {
    Click(Host()->Button(lost ? 1 : 2));  // "Lost Recovery" is entry 1, "Deleted Recovery" entry 2
    auto* page = Page<NIMB_CDriveListingWnd>();
    EXPECT_NE(page, nullptr);
    return page;
  }
  static bool WaitListed(NIMB_CDriveListingWnd* page) { return PumpUntil([page] { return !page->IsListing(); }); }

  // "Group: row | file system | size" for every row, in display order.
  static std::vector<std::string> Rows(NIMB_CDriveListingWnd* page) {
    std::vector<std::string> rows;
    QTreeWidget* list = page->List();
    for (int g = 0; g < list->topLevelItemCount(); ++g) {
      QTreeWidgetItem* group = list->topLevelItem(g);
      for (int r = 0; r < group->childCount(); ++r) {
        QTreeWidgetItem* row = group->child(r);
        rows.push_back((group->text(0) + ": " + row->text(0) + " | " + row->text(1) + " | " + row->text(2)).toStdString());
      }
    }
    return rows;
  }
  static QTreeWidgetItem* Row(NIMB_CDriveListingWnd* page, const QString& name) {
    const auto found = page->List()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  CKovraButton* StripButton(const char* label) {
    for (auto* b : Host()->ActiveStrip()->findChildren<CKovraButton*>())
      if (b->text() == QString::fromUtf8(label)) return b;
    return nullptr;
  }

  DrivePageServices m_saved;
  Machine m_machine;
  std::map<std::string, std::vector<uint8_t>> m_media;
  QString m_strAnswerPath;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_bHold = false;
  int m_nListings = 0;
  int m_nConcurrent = 0;
  int m_nMaxConcurrent = 0;
};

TEST_F(DrivePage, ListsGroupsColumnsAndRowsForEachMethod) {
  struct Case {
    bool lost;
    std::vector<std::string> rows;
  } cases[] = {
      {true,
       {"Physical Drives: Generic SD Card |  | 0.01 GB", "Physical Drives: Samsung SSD 860 |  | 256.00 GB",
        "Logical Drives: System - /dev/sda1 | NTFS | 100.00 GB", "Logical Drives: Local Disk - /dev/sda2 | FAT32 | 3.00 GB"}},
      {false,
       {"Logical Drives: System - /dev/sda1 | NTFS | 100.00 GB", "Logical Drives: Local Disk - /dev/sda2 | FAT32 | 3.00 GB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lost ? "Lost Recovery" : "Deleted Recovery");
    g_PhysicalDrives.clear();
    auto* page = OpenDrivePage(c.lost);
    ASSERT_TRUE(WaitListed(page));
    EXPECT_EQ(Rows(page), c.rows);
    QTreeWidget* list = page->List();
    EXPECT_EQ(list->headerItem()->text(0), "Disk Name");
    EXPECT_EQ(list->headerItem()->text(1), "File System");
    EXPECT_EQ(list->headerItem()->text(2), "Size");
    EXPECT_EQ(list->columnWidth(0), 300);
    EXPECT_EQ(list->columnWidth(1), 200);
    EXPECT_EQ(g_PhysicalDrives.size(), c.lost ? 2u : 0u) << "only a Lost Recovery listing sets the physical drives";
    EXPECT_EQ(Status1(), "Please choose a drive for scanning...") << "nothing chosen yet";
    EXPECT_FALSE(Host()->Button(1)->isEnabled());
    Click(Host()->HomeButton());
  }
}

TEST_F(DrivePage, MarqueeWhileListingAndOneListingAtATime) {
  Hold(true);
  auto* page = OpenDrivePage(true);
  auto* marquee = page->findChild<QProgressBar*>();
  ASSERT_NE(marquee, nullptr);
  EXPECT_TRUE(marquee->isVisible());
  EXPECT_EQ(marquee->maximum(), 0) << "a busy bar, not a percentage";
  EXPECT_EQ(page->List()->topLevelItemCount(), 0);
  EXPECT_FALSE(Host()->Button(1)->isEnabled());

  // Refresh twice and a device arriving, all while the first listing runs: one more listing afterwards.
  Click(StripButton(text::kRefresh));
  Click(StripButton(text::kRefresh));
  m_machine.m_disks.push_back({"New Stick", "/dev/sdd", "", 1ull << 30, 512, DriveType::Removable});
  SendMessage(m_pFrame.get(), WM_DRIVES_CHANGED);  // as the main frame's device watcher does
  Hold(false);
  ASSERT_TRUE(WaitListed(page));
  EXPECT_FALSE(marquee->isVisible());
  EXPECT_EQ(m_nListings, 2);
  EXPECT_EQ(m_nMaxConcurrent, 1);
  EXPECT_NE(Row(page, "New Stick"), nullptr);

  // A listing that finds nothing says so instead of "loading" for ever.
  m_machine.m_disks.clear();
  m_machine.m_volumes.clear();
  SendMessage(m_pFrame.get(), WM_DRIVES_CHANGED);
  ASSERT_TRUE(WaitListed(page));
  EXPECT_EQ(page->List()->topLevelItemCount(), 0);
  EXPECT_EQ(m_nListings, 3);
}

TEST_F(DrivePage, SelectionDrivesStatusAndNextAndNextOpensTheDrive) {
  auto* page = OpenDrivePage(true);
  ASSERT_TRUE(WaitListed(page));
  CKovraButton* next = Host()->Button(1);
  EXPECT_FALSE(next->isEnabled());

  page->List()->setCurrentItem(page->List()->topLevelItem(0));  // a group row cannot be chosen
  EXPECT_FALSE(next->isEnabled());
  EXPECT_EQ(Status1(), "Please select a drive to continue...");

  page->List()->setCurrentItem(Row(page, "Generic SD Card"));
  EXPECT_TRUE(next->isEnabled());
  EXPECT_EQ(Status1(), "Generic SD Card");
  EXPECT_EQ(Status2(), "");
  page->List()->clearSelection();
  EXPECT_FALSE(next->isEnabled());
  EXPECT_EQ(Status1(), "Please select a drive to continue...");

  // A drive the program may not read: the reason and what to do, and the page stays.
  page->List()->setCurrentItem(Row(page, "Samsung SSD 860"));
  Click(next);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(m_boxes[0].m_strText.contains("sudo kovrarecovery"));
  EXPECT_EQ(m_boxes[0].m_strTitle, "Kovra Photo Recovery");
  EXPECT_EQ(Kind(), PageKind::Drives);
  EXPECT_EQ(g_pDevice, nullptr);

  page->List()->setCurrentItem(Row(page, "Generic SD Card"));
  Click(next);
  EXPECT_EQ(Kind(), PageKind::Formats);
  ASSERT_NE(g_pDevice, nullptr);
  EXPECT_EQ(g_pDevice->m_strDeviceName, u"/dev/sdb");
  EXPECT_EQ(g_pDevice->m_nDriveKind, 1u);
  EXPECT_EQ(g_pDevice->m_nRecoveryMethod, 1u);
  EXPECT_EQ(g_pDevice->m_strSerialNumber, u"3031");
  EXPECT_EQ(g_pDevice->m_nTotalSectors, (8u << 20) / 512);
}

TEST_F(DrivePage, DeletedRecoveryReadsTheRecognisedFileSystemOrRefuses) {
  m_media["/dev/sda1"] = std::vector<uint8_t>(1 << 20, 0);  // listed as NTFS, but no boot sector
  auto* page = OpenDrivePage(false);
  ASSERT_TRUE(WaitListed(page));
  page->List()->setCurrentItem(Row(page, "System - /dev/sda1"));
  Click(Host()->Button(1));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].m_strText, text::kUnknownFileSystem);
  EXPECT_EQ(Kind(), PageKind::Drives);

  // Listed as FAT32, its boot sector is FAT16's: the reader follows the boot sector.
  page->List()->setCurrentItem(Row(page, "Local Disk - /dev/sda2"));
  Click(Host()->Button(1), false);
  EXPECT_EQ(Kind(), PageKind::Scan);
  ASSERT_NE(g_pDevice, nullptr);
  EXPECT_EQ(g_pDevice->m_nFileSystem, 1u);
  EXPECT_EQ(g_pDevice->m_nRecoveryMethod, 0u);
  EXPECT_EQ(g_pDevice->m_nVolumeSerial, 0x5678u);
  EXPECT_TRUE(WaitForResults());
}

// Without rights the drive is read through a descriptor that the disk service hands out; when the service
// refuses, the user learns why and what to do, and no scan starts.
TEST_F(DrivePage, DriveRefusedBySystemIsOpenedThroughTheDiskService) {
  QTemporaryDir dir;
  const QString card = dir.filePath("card.img");
  {
    std::vector<uint8_t> bytes(8 << 20, 0);
    const std::vector<uint8_t> jpeg = TinyJpeg(3000);
    std::copy(jpeg.begin(), jpeg.end(), bytes.begin() + (1 << 20));
    std::ofstream(card.toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  m_media.erase("/dev/sdb");  // the card reader now refuses the program
  struct Case {
    const char* mode;
    bool opened;
    const char* reason;
  } cases[] = {{"grant", true, ""}, {"refuse", false, "did not authorise"}, {"", false, "not running"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ReplaceDevice(nullptr);
    PrivateDiskBus bus;
    std::string why;
    if (!bus.Start(c.mode, QStringLiteral("/dev/sdb"), card, why)) GTEST_SKIP() << why;
    ui::DesktopOpenerParts parts;
    parts.m_pBroker = std::make_shared<ui::CUDisksBroker>(bus.Connect(), 10000);
    parts.m_fnWrap = &platform::OpenDescriptorReadOnly;
    const BlockDeviceOpener direct = DriveServices().m_fnOpener;
    parts.m_fnDirect = direct;
    DriveServices().m_fnOpener = ui::MakeDesktopOpener(parts);

    auto* page = OpenDrivePage(true);
    ASSERT_TRUE(WaitListed(page));
    page->List()->setCurrentItem(Row(page, "Generic SD Card"));
    m_boxes.clear();
    Click(Host()->Button(1));
    DriveServices().m_fnOpener = direct;
    if (c.opened) {
      ASSERT_EQ(Kind(), PageKind::Formats);
      EXPECT_TRUE(m_boxes.empty());
      EXPECT_EQ(bus.Requests(), "OpenDevice r interactive=1\n");
      uint8_t sector[512] = {};
      ASSERT_TRUE(g_pDevice->ReadSectors(sector, 512, 2048, 1));
      EXPECT_EQ(sector[0], 0xFF);
      EXPECT_EQ(sector[1], 0xD8);
    } else {
      EXPECT_EQ(Kind(), PageKind::Drives);
      ASSERT_EQ(m_boxes.size(), 1u);
      const std::string text = m_boxes[0].m_strText.toStdString();
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
      EXPECT_NE(text.find("sudo kovrarecovery"), std::string::npos) << text;
      EXPECT_EQ(g_pDevice, nullptr);
    }
    Click(Host()->HomeButton());
  }
}

TEST_F(DrivePage, OpenImageAddsTheImageAndItsPartitions) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  m_machine = Machine();
  m_machine.m_disks.clear();
  m_machine.m_volumes.clear();
  auto* page = OpenDrivePage(false);
  ASSERT_TRUE(WaitListed(page));
  m_strAnswerPath = QString::fromStdString((dir / "mbr.img").string());
  Click(StripButton(text::kOpenImage));
  ASSERT_TRUE(WaitListed(page));
  EXPECT_EQ(Rows(page), (std::vector<std::string>{"Logical Drives: MBRNTFS - mbr.img, partition 1 | NTFS | 0.02 GB",
                                                  "Logical Drives: MBRFAT32 - mbr.img, partition 2 | FAT32 | 0.04 GB",
                                                  "Logical Drives: MBRFAT16 - mbr.img, partition 5 | FAT | 0.01 GB"}));
  ASSERT_NE(page->List()->currentItem(), nullptr);
  EXPECT_EQ(page->List()->currentItem()->text(0), "MBRNTFS - mbr.img, partition 1") << "the new image is chosen";

  page->List()->setCurrentItem(Row(page, "MBRFAT32 - mbr.img, partition 2"));
  Click(Host()->Button(1), false);
  ASSERT_EQ(Kind(), PageKind::Scan);
  ASSERT_NE(g_pDevice, nullptr);
  EXPECT_EQ(g_pDevice->m_nFileSystem, 2u);
  EXPECT_NE(g_pDevice->m_nVolumeStartSector, 0u) << "the partition is read inside the image";
  ASSERT_TRUE(WaitForResults());

  // Back at the drive page of Lost Recovery the image is still listed, now also whole.
  Click(Host()->HomeButton());
  page = OpenDrivePage(true);
  ASSERT_TRUE(WaitListed(page));
  ASSERT_NE(Row(page, "mbr.img"), nullptr);
  EXPECT_EQ(Row(page, "mbr.img")->parent()->text(0), "Physical Drives");

  // A file that is no image of anything Deleted Recovery reads is refused with a reason and forgotten.
  Click(Host()->HomeButton());
  page = OpenDrivePage(false);
  ASSERT_TRUE(WaitListed(page));
  m_strAnswerPath = QString::fromStdString((dir / "mbr.img.manifest").string());
  m_boxes.clear();
  Click(StripButton(text::kOpenImage));
  ASSERT_TRUE(WaitListed(page));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(m_boxes[0].m_strText.contains("holds no volume")) << m_boxes[0].m_strText.toStdString();
  EXPECT_EQ(AddedDiskImages().size(), 1u);

  // Added for Lost Recovery, which reads it whole, the same file is left out of the Deleted Recovery page
  // without a word: the user asked nothing there.
  Click(Host()->HomeButton());
  page = OpenDrivePage(true);
  ASSERT_TRUE(WaitListed(page));
  Click(StripButton(text::kOpenImage));
  ASSERT_TRUE(WaitListed(page));
  ASSERT_NE(Row(page, "mbr.img.manifest"), nullptr);
  Click(Host()->HomeButton());
  m_boxes.clear();
  page = OpenDrivePage(false);
  ASSERT_TRUE(WaitListed(page));
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front().m_strText.toStdString();
  EXPECT_EQ(Row(page, "mbr.img.manifest"), nullptr);
  EXPECT_EQ(AddedDiskImages().size(), 2u) << "kept for Lost Recovery";
}

// `kovrarecovery IMAGE`: the image is listed and chosen, and both recoveries run from it to their results.
TEST_F(DrivePage, ImageFromTheCommandLineRunsBothRecoveriesToTheirResults) {
  KOVRA_REQUIRE_PARTITIONED_IMAGES(dir);
  const QString image = QString::fromStdString((dir / "mbr.img").string());
  AddStartImages({image, QStringLiteral("/tmp/saved.kvi")});
  ASSERT_EQ(AddedDiskImages().size(), 1u) << "a scan-info file is not a disk image";

  // Lost Recovery: the whole image is chosen; every format; the photos are carved.
  auto* page = OpenDrivePage(true);
  ASSERT_TRUE(WaitListed(page));
  ASSERT_NE(page->List()->currentItem(), nullptr);
  EXPECT_EQ(page->List()->currentItem()->text(0), "mbr.img");
  EXPECT_EQ(Status1(), "mbr.img");
  Click(Host()->Button(1));
  ASSERT_EQ(Kind(), PageKind::Formats);
  EXPECT_EQ(g_pDevice->m_strDeviceName, image.toStdU16String());
  Click(Strip<NIMB_CFileFormatSelCmdWnd>()->MarkAllButton());
  Click(Host()->Button(1), false);
  ASSERT_TRUE(WaitForResults());
  size_t photos = 0;
  for (const std::u16string& name : FoundFiles()) photos += name.ends_with(u".jpeg");
  EXPECT_GE(photos, 8u) << "the photos of the three volumes";

  // Deleted Recovery of the FAT32 partition: its live and deleted files under their names.
  Click(Host()->HomeButton());
  page = OpenDrivePage(false);
  ASSERT_TRUE(WaitListed(page));
  page->List()->setCurrentItem(Row(page, "MBRFAT32 - mbr.img, partition 2"));
  Click(Host()->Button(1), false);
  ASSERT_TRUE(WaitForResults());
  const std::vector<std::u16string> files = FoundFiles();
  for (const char16_t* name : {u"IMG_0001.JPG", u"notes.txt"})
    EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << Utf16ToUtf8(name);
  EXPECT_TRUE(std::any_of(files.begin(), files.end(), [](const std::u16string& n) { return n.ends_with(u"ONE.JPG"); }))
      << "the deleted photo, its first letter lost";
}

TEST_F(DrivePage, OpenScanInfoHandsTheFileToTheLoader) {
  auto* page = OpenDrivePage(false);
  ASSERT_TRUE(WaitListed(page));
  std::vector<std::pair<QString, bool>> calls;
  DriveServices().m_fnOpenScanInfo = [&](NIMB_CPlatForm* host, QWidget*, const QString& path, bool physicalListed) {
    EXPECT_EQ(host, Host());
    calls.emplace_back(path, physicalListed);
    return false;
  };
  m_strAnswerPath = "";  // the dialog cancelled
  Click(StripButton(text::kOpenScanInfo));
  EXPECT_TRUE(calls.empty());
  m_strAnswerPath = "/tmp/saved.kvi";
  Click(StripButton(text::kOpenScanInfo));
  EXPECT_EQ(Kind(), PageKind::Drives) << "a file that does not load leaves the page as it was";
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(QString("/tmp/saved.kvi"), false)) << "no physical drives on the Deleted page";
}

// An image set that lost a part is not added: the message says which part is missing.
TEST_F(DrivePage, DamagedImageSetIsRefusedNamingTheMissingPart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* part : {"card.001", "card.003"})
    std::ofstream((dir.path() + "/" + part).toStdString()) << std::string(4096, '\0');
  auto* page = OpenDrivePage(true);
  ASSERT_TRUE(WaitListed(page));
  const size_t rows = Rows(page).size();
  m_strAnswerPath = dir.path() + "/card.001";
  m_boxes.clear();
  Click(StripButton(text::kOpenImage));
  ASSERT_TRUE(WaitListed(page));
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_TRUE(m_boxes[0].m_strText.contains("part card.002 is missing")) << m_boxes[0].m_strText.toStdString();
  EXPECT_EQ(Rows(page).size(), rows);
  EXPECT_EQ(Row(page, "card.001"), nullptr);
}

}  // namespace
}  // namespace kovra::test
