// The desktop opener: direct access, the disk service's descriptor when the system refuses, and the message
// when neither works; the UDisks2 requests against a stand-in service on a private bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/DiskDrive.h"
#include "platform/DeviceAccess.h"
#include "core/bytes/Utf16.h"
#include "tests/ui/drives/PrivateDiskBus.h"
#include "ui/drives/DeviceOpening.h"

namespace kovra::ui {
namespace {

// Stands in for the disk service: it hands out a read-only descriptor of one fixed file, or
// refuses when the file name is empty. The call count lets a test tell a direct open from one that
// went through the broker.
class FixedBroker : public IDescriptorBroker {
 public:
  explicit FixedBroker(std::string file) : m_strFile(std::move(file)) {}
  Answer OpenReadOnly(const std::string& devicePath) override {
    ++m_nCalls;
    Answer a;
    if (m_strFile.empty()) a.m_strError = "the disk service did not authorise reading the drive";
    else a.m_nFd = ::open(m_strFile.c_str(), O_RDONLY | O_CLOEXEC);
    return a;
  }
  std::string m_strFile;
  int m_nCalls = 0;
};

// Fills 4096 bytes, eight sectors of 512, with one letter, so a byte read back at any offset shows
// that the data came from this image. The stream is a temporary and closes at the end of its
// statement, so the file is complete before its path is returned.
std::string WriteImage(const std::filesystem::path& dir, char fill) {
  const std::string path = (dir / "medium.img").string();
  std::ofstream(path, std::ios::binary) << std::string(4096, fill);
  return path;
}

TEST(DesktopOpener, OpensDirectlyThroughTheServiceOrExplainsWhatToDo) {
  QTemporaryDir dir;
  const std::string image = WriteImage(dir.path().toStdString(), 'K');
  struct Case {
    const char* what;
    bool root;
    bool directDenied;   // the system refuses access rights
    // Also true in the direct case: a needless call would succeed there, and only the call count
    // would show it.
    bool brokerGrants;
    bool opened;
    int brokerCalls;
  } cases[] = {
      {"direct open works", false, false, true, true, 0},
      {"refused, service grants", false, true, true, true, 1},
      {"refused, service refuses", false, true, false, false, 1},
      {"root is refused: no service", true, true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto broker = std::make_shared<FixedBroker>(c.brokerGrants ? image : "");
    DesktopOpenerParts parts;
    parts.m_bRoot = c.root;
    parts.m_pBroker = broker;
    parts.m_fnWrap = &platform::OpenDescriptorReadOnly;
    // Ignores the name and opens the image, so no /dev/sdz has to exist on the machine that runs
    // the test.
    parts.m_fnDirect = [&](const std::u16string& name) {
      if (!c.directDenied) return platform::OpenDeviceReadOnly(Utf8ToUtf16(image));
      OpenedDevice denied;
      // The refusal is made up of this flag and a text that names the device; the failing cases
      // below look for that name in the drive's last error.
      denied.m_bAccessDenied = true;
      denied.m_strError = "Permission denied opening /dev/sdz: run as root or join the disk group.";
      return denied;
    };
    NIMB_CDiskDrive drive(MakeDesktopOpener(parts));
    EXPECT_EQ(drive.OpenDevice(u"/dev/sdz") != 0, c.opened);
    EXPECT_EQ(broker->m_nCalls, c.brokerCalls);
    if (c.opened) {
      // Sector 7 is the last one of the image (7 * 512 + 512 = 4096), so the read reaches its very
      // end.
      char sector[512] = {};
      ASSERT_TRUE(drive.ReadSectors(sector, 512, 7, 1));
      EXPECT_EQ(sector[511], 'K');
    } else {
      EXPECT_NE(drive.m_strLastError.find("/dev/sdz"), std::string::npos) << drive.m_strLastError;
      // Only a user who is not root must be told the sudo command; root already has those rights.
      if (!c.root) {
        EXPECT_NE(drive.m_strLastError.find("sudo kovrarecovery"), std::string::npos) << drive.m_strLastError;
      }
    }
  }
}

// A missing device is a failure but not a refusal of rights. The broker must stay at zero calls,
// and the message must keep the real cause instead of the broker's own refusal.
TEST(DesktopOpener, MissingDeviceIsNotTakenToTheService) {
  auto broker = std::make_shared<FixedBroker>("");
  DesktopOpenerParts parts;
  parts.m_pBroker = broker;
  parts.m_fnDirect = platform::DefaultOpener();
  parts.m_fnWrap = &platform::OpenDescriptorReadOnly;
  NIMB_CDiskDrive drive(MakeDesktopOpener(parts));
  EXPECT_EQ(drive.OpenDevice(u"/dev/kovra-no-such-disk"), 0);
  EXPECT_EQ(broker->m_nCalls, 0);
  EXPECT_NE(drive.m_strLastError.find("No such device"), std::string::npos) << drive.m_strLastError;
}

// The same file is accepted or rejected purely by the access mode of the descriptor, so a
// descriptor that could write never becomes a device.
TEST(DesktopOpener, HandedOverDescriptorMustBeReadOnly) {
  QTemporaryDir dir;
  const std::string image = WriteImage(dir.path().toStdString(), 'K');
  EXPECT_EQ(platform::OpenDescriptorReadOnly(::open(image.c_str(), O_RDWR), image).m_pDevice, nullptr);
  EXPECT_NE(platform::OpenDescriptorReadOnly(::open(image.c_str(), O_RDONLY), image).m_pDevice, nullptr);
}

TEST(UDisksBroker, AsksTheDiskServiceForAReadOnlyDescriptor) {
  QTemporaryDir dir;
  const std::string image = WriteImage(dir.path().toStdString(), 'U');
  struct Case {
    const char* mode;  // of the stand-in service; "" none on the bus
    bool granted;
    // The exact log of requests, in order. In the "old" case OpenDevice is tried first and
    // OpenForBackup follows, so the log has two lines.
    const char* requests;
    const char* reason;
  } cases[] = {
      {"grant", true, "OpenDevice r interactive=1\n", ""},
      {"old", true, "OpenDevice r interactive=1\nOpenForBackup - interactive=1\n", ""},
      {"refuse", false, "OpenDevice r interactive=1\n", "did not authorise"},
      {"", false, "", "not running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    test::PrivateDiskBus bus;
    std::string why;
    if (!bus.Start(c.mode, QStringLiteral("/dev/sdz"), QString::fromStdString(image), why)) GTEST_SKIP() << why;
    CUDisksBroker broker(bus.Connect(), 10000);
    const IDescriptorBroker::Answer answer = broker.OpenReadOnly("/dev/sdz");
    EXPECT_EQ(answer.m_nFd >= 0, c.granted) << answer.m_strError;
    // Without a service on the bus there is no log to compare.
    if (c.mode[0]) {
      EXPECT_EQ(bus.Requests().toStdString(), c.requests);
    }
    if (c.granted) {
      OpenedDevice device = platform::OpenDescriptorReadOnly(answer.m_nFd, "/dev/sdz");
      ASSERT_NE(device.m_pDevice, nullptr) << device.m_strError;
      char byte = 0;
      // Offset 4095 is the last byte of the 4096-byte image.
      EXPECT_EQ(device.m_pDevice->ReadAt(4095, &byte, 1), 1);
      EXPECT_EQ(byte, 'U');
    } else {
      EXPECT_NE(answer.m_strError.find(c.reason), std::string::npos) << answer.m_strError;
    }
  }
}

// The service is started for /dev/sdz and asked for /dev/sdy. The empty log shows that the broker
// gave up before it sent any open request.
TEST(UDisksBroker, UnknownDeviceIsRefusedWithoutAnOpenRequest) {
  test::PrivateDiskBus bus;
  std::string why;
  if (!bus.Start("grant", QStringLiteral("/dev/sdz"), QStringLiteral("/nonexistent"), why)) GTEST_SKIP() << why;
  CUDisksBroker broker(bus.Connect(), 10000);
  const IDescriptorBroker::Answer answer = broker.OpenReadOnly("/dev/sdy");
  EXPECT_LT(answer.m_nFd, 0);
  EXPECT_NE(answer.m_strError.find("does not know /dev/sdy"), std::string::npos) << answer.m_strError;
  EXPECT_EQ(bus.Requests(), QString());
}

}  // namespace
}  // namespace kovra::ui
