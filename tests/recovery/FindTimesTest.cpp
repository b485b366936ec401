// Capture times of carved finds, read from the medium after a scan into their details.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/NodeDetails.h"
#include "recovery/CaptureTime.h"
#include "recovery/FindTimes.h"
#include "scanners/FormatCatalogue.h"
#include "tests/support/MemoryDevice.h"
#include "tests/ui/ResultTreeSupport.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// Places one real photo on an in-memory medium, points four finds at its first sector, and checks
// that a fill pass dates just the find that is a whole JPEG without a time of its own.
TEST(FindTimes, CarvedPhotosTakeTheirCaptureTimeAndOthersNone) {
  const fs::path photo = fs::path(KOVRA_SOURCE_DIR) / "../shared/corpus/jpg/exiforg-canon-ixus.jpg";
  if (!fs::exists(photo)) GTEST_SKIP() << "sample corpus ../shared/corpus not present; skipping";
  std::ifstream in(photo, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // The photo starts at 64 KiB, which is sector 128 of 512 bytes (128 * 512 = 65536), the start
  // given to each find below.
  std::vector<uint8_t> medium(64 * 1024 + bytes.size() + 4096, 0);
  std::copy(bytes.begin(), bytes.end(), medium.begin() + 64 * 1024);
  auto drive = test::MakeMemoryDrive(medium);

  std::unique_ptr<ResultNode> root(CreateResultRoot());
  ResultNode* photoNode = test::AddCarved(root.get(), u"file0.jpg", bytes.size(), 128);
  ResultNode* cut = test::AddCarved(root.get(), u"file1.jpg", 64, 128);  // the Exif segment lies past its end
  ResultNode* png = test::AddCarved(root.get(), u"file2.png", bytes.size(), 128);  // no reader for the format
  ResultNode* dated = test::AddCarved(root.get(), u"file3.jpg", bytes.size(), 128);
  NodeDetailsOf(*dated).m_times.m_nModified = 42;

  // Has to run before the real pass: the count of 1 there also shows that a zero budget left the
  // photo undated.
  EXPECT_EQ(FillCaptureTimes(*root, *drive, std::chrono::milliseconds(0)), 0u) << "no time, no reads";
  EXPECT_EQ(FillCaptureTimes(*root, *drive, std::chrono::seconds(30)), 1u);
  // Reading the same photo straight from disk gives the expected value, so no date is hard-coded
  // here.
  const std::optional<int64_t> expected = CaptureTimeOfFile(ECaptureTime::Exif, photo.c_str());
  ASSERT_TRUE(expected);
  ASSERT_NE(FindNodeDetails(*photoNode), nullptr);
  // Whole seconds become 100 ns ticks, 10,000,000 to the second, then shift to the file-time
  // epoch.
  EXPECT_EQ(FindNodeDetails(*photoNode)->m_times.m_nModified, uint64_t(*expected) * 10'000'000 + kFileTimeUnixEpoch);
  // Null means that a find without a capture time does not even gain an empty details record.
  EXPECT_EQ(FindNodeDetails(*cut), nullptr);
  EXPECT_EQ(FindNodeDetails(*png), nullptr);
  EXPECT_EQ(FindNodeDetails(*dated)->m_times.m_nModified, 42u) << "a time the find has is kept";
}

}  // namespace
}  // namespace kovra
