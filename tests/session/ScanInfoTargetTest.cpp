// Saving a scan never opens anything but a plain file for writing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "session/ScanInfo.h"
#include "session/ScanInfoIdentity.h"
#include "tests/support/MemoryDevice.h"

namespace kovra {
namespace {

TEST(ScanInfoSave, RefusesAPathThatIsNotAPlainFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("kovra-kvi-target-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A FIFO stands for a device node: opening it for writing would block, or write to the device.
  const auto fifo = dir / "source.kvi";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto drive = test::MakeMemoryDrive(std::vector<uint8_t>(4096, 0x5A));
  drive->m_strDeviceName = u"/images/card.img";
  drive->m_nDriveKind = 1;
  drive->m_nRecoveryMethod = 1;
  CMediumFingerprint identity;
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  const ScanInfoOutcome outcome = SaveScanInfo(fifo, *drive, *root, identity);
  EXPECT_FALSE(outcome.Ok());
  EXPECT_NE(outcome.m_strMessage.find("not a plain file"), std::string::npos) << outcome.m_strMessage;
  EXPECT_TRUE(SaveScanInfo(dir / "plain.kvi", *drive, *root, identity).Ok());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kovra
