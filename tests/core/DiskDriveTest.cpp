// The drive object over in-memory, raw-like and failing devices.
#include <gtest/gtest.h>

#include <random>

#include "core/DiskDrive.h"
#include "tests/support/CarveHarness.h"

namespace kovra::test {
namespace {

// i * 7 repeats every 256 bytes, so on its own it would make all 512-byte sectors identical. The
// added sector number shifts each sector by one: byte 0 holds 0 and byte 512 holds 1. A read from
// a neighbouring sector therefore shows up as a mismatch.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + (i >> 9));
  return v;
}

TEST(DiskDrive, ProbeSettlesOnTheFirstReadableSizeOfARawDevice) {
  NIMB_CDiskDrive drive;
  // Reports no sector size and refuses reads that are not whole 4096-byte sectors.
  ASSERT_EQ(drive.AttachDevice(std::make_unique<MemoryDevice>(Pattern(1 << 20), 0, 4096)), 1);
  EXPECT_EQ(drive.m_nBytesPerSector, 4096u);
  // 1 MiB divided by the 4096 bytes found by probing. The position checked next shows that the
  // probe's reads leave the device at its start.
  EXPECT_EQ(drive.m_nTotalSectors, 256u);
  EXPECT_EQ(drive.GetDevicePosition(), 0u);
}

// The device insists on whole 131072-byte sectors, which no size the probe tries satisfies. The
// drive must then go back to a closed state with sector size 0 and an error text.
TEST(DiskDrive, DeviceWhoseSectorSizeCannotBeFoundIsRefused) {
  NIMB_CDiskDrive drive;
  EXPECT_EQ(drive.AttachDevice(std::make_unique<MemoryDevice>(Pattern(1 << 20), 0, 131072)), 0);
  EXPECT_FALSE(drive.IsOpen());
  EXPECT_EQ(drive.m_nBytesPerSector, 0u);
  EXPECT_FALSE(drive.m_strLastError.empty());
}

TEST(DiskDrive, NamesAreRoutedOrRefusedAndOpenFailuresCarryTheReason) {
  std::vector<std::u16string> seen;
  // Records each name that reaches it, which shows that "#1" is refused before any opener is
  // called. The kind it returns ends up in m_nOpenKind as 1 for a physical device and 2 for a
  // volume.
  auto opener = [&](const std::u16string& name) {
    seen.push_back(name);
    OpenedDevice d;
    if (name == u"/missing") {
      d.m_strError = "No such device or file: /missing.";
      return d;
    }
    d.m_pDevice = std::make_unique<MemoryDevice>(Pattern(4096));
    d.m_nKind = name == u"0" ? DeviceKind::Physical : DeviceKind::Volume;
    return d;
  };
  NIMB_CDiskDrive drive(opener);
  EXPECT_EQ(drive.OpenDevice(u"#1"), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(drive.OpenDevice(u"0"), 1);
  EXPECT_EQ(drive.m_nOpenKind, 1u);
  EXPECT_EQ(drive.OpenDevice(u"e:"), 1);
  EXPECT_EQ(drive.m_nOpenKind, 2u);
  EXPECT_EQ(drive.m_strDeviceName, u"e:");
  EXPECT_EQ(drive.OpenDevice(u"/missing"), 0);
  EXPECT_EQ(drive.m_strLastError, "No such device or file: /missing.");
}

TEST(DiskDrive, ReadsPastTheEndLeaveTheCallersBufferAlone) {
  auto drive = MakeMemoryDrive(Pattern(100 * 512));
  std::vector<uint8_t> chunk(32768, 0);
  // The read asks for sectors 64 to 127 of a 100-sector medium, so 36 sectors arrive. The buffer
  // was zeroed beforehand and stays zero from byte 36 * 512 on.
  EXPECT_EQ(drive->ReadBytesAt(chunk.data(), chunk.size(), 64 * 512), 36 * 512);
  EXPECT_EQ(chunk[36 * 512 - 1], Pattern(100 * 512).back());
  EXPECT_EQ(chunk[36 * 512], 0);
  std::vector<uint8_t> sector(512, 0xAA);
  // Sector 100 is the first one past the end. The 0xAA fill would reveal a buffer that was cleared
  // or written to although nothing was read.
  EXPECT_EQ(drive->ReadSectors(sector.data(), 512, 100, 1), 0);
  EXPECT_EQ(sector[0], 0xAA);
}

TEST(DiskDrive, ReadAheadGivesTheSameBytesAsDirectReads) {
  const auto bytes = Pattern(3 << 20);
  auto drive = MakeMemoryDrive(bytes);
  // The fixed seed repeats the same sequence of reads on every run, so a failure can be
  // reproduced.
  std::mt19937 rng(7);
  uint64_t offset = 0;
  for (int i = 0; i < 5000; ++i) {
    // Mostly sequential small reads, some jumps, some large reads.
    if (rng() % 10 == 0) offset = rng() % bytes.size();
    const size_t n = rng() % 20 == 0 ? 40000 : 1 + rng() % 1024;
    std::vector<uint8_t> got(n, 0);
    const int64_t r = drive->ReadBytesAt(got.data(), n, offset);
    // The offset moves on by the requested count even when less was read, so it can pass the end.
    // It is tested first because the unsigned subtraction would otherwise wrap.
    const size_t expect = offset >= bytes.size() ? 0 : std::min<size_t>(n, bytes.size() - offset);
    ASSERT_EQ(r, int64_t(expect)) << "at " << offset;
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + expect, bytes.begin() + offset)) << "at " << offset;
    offset += n;
  }
}

TEST(DiskDrive, FailingReadsAreReportedNotInvented) {
  NIMB_CDiskDrive drive;
  ASSERT_EQ(drive.AttachDevice(std::make_unique<FailingDevice>(Pattern(1 << 20), 8192)), 1);
  std::vector<uint8_t> buf(512, 0);
  EXPECT_EQ(drive.ReadSectors(buf.data(), 512, 0, 1), 1);
  EXPECT_EQ(drive.ReadSectors(buf.data(), 512, 20, 1), 0);
  // Reads fail from byte 8192 on, which is sector 16. A failed byte read gives -1, unlike the 0
  // for a read past the end, while ReadSectors reports the sectors it got, here 0.
  EXPECT_EQ(drive.ReadBytesAt(buf.data(), 512, 9000), -1);
  EXPECT_GT(drive.m_nReadErrors, 0u);
}

TEST(DiskDrive, UnreadableBytesCountEachByteOnceWithinTheMedium) {
  NIMB_CDiskDrive drive;
  ASSERT_EQ(drive.AttachDevice(std::make_unique<MemoryDevice>(Pattern(1 << 20))), 1);
  // Each step builds on the ranges left by those before it. After 4096..4608 and 8192..9216,
  // adding 4608..8192 joins them into one range of 5120 bytes. The step at the last sector is cut
  // from 4096 to 512 bytes, and the final one would wrap around if offset and count were simply
  // added.
  struct Step {
    uint64_t offset, count;
    uint64_t bytes;  // after the step
    size_t ranges;
  };
  for (const Step s : {Step{4096, 512, 512, 1}, Step{4096, 512, 512, 1},  // the same read failing again
                       Step{8192, 1024, 1536, 2}, Step{4608, 3584, 5120, 1},  // the gap between them filled
                       Step{0, 65536, 65536, 1}, Step{(1 << 20) - 512, 4096, 66048, 2},  // cut at the end
                       Step{1 << 20, 512, 66048, 2}, Step{UINT64_MAX - 10, 100, 66048, 2}}) {
    drive.NoteUnreadable(s.offset, s.count);
    EXPECT_EQ(drive.UnreadableBytes(), s.bytes) << s.offset;
    EXPECT_EQ(drive.UnreadableRanges(), s.ranges) << s.offset;
  }
  // A later read that delivers some of those bytes takes them off; a range it splits stays in two.
  std::vector<uint8_t> buf(70000);
  EXPECT_EQ(drive.ReadBytesAt(buf.data(), 70000, 0), 70000);
  EXPECT_EQ(drive.UnreadableBytes(), 512u);
  drive.NoteUnreadable(0, 65536);
  // Reads bytes 4096 to 64512 out of the noted 0 to 65536. That leaves 4096 bytes in front and
  // 1024 behind, which with the last sector makes three ranges.
  EXPECT_EQ(drive.ReadBytesAt(buf.data(), 65536 - 1024 - 4096, 4096), 65536 - 1024 - 4096);
  EXPECT_EQ(drive.UnreadableBytes(), 512u + 4096u + 1024u);
  EXPECT_EQ(drive.UnreadableRanges(), 3u);
  // Attaching a device starts the record of unreadable bytes afresh.
  ASSERT_EQ(drive.AttachDevice(std::make_unique<MemoryDevice>(Pattern(1 << 20))), 1);
  EXPECT_EQ(drive.UnreadableBytes(), 0u);
}

TEST(DiskDrive, AScanOverAFailingAreaGoesOnAndCountsTheFailures) {
  NIMB_CDiskDrive drive;
  ASSERT_EQ(drive.AttachDevice(std::make_unique<FailingDevice>(Pattern(1 << 20), 1 << 19)), 1);
  EXPECT_EQ(drive.m_nReadErrors, 0u);
  ScanState state;
  state.m_nState = kStateScanning;
  std::unique_ptr<ResultNode> root(CreateResultRoot());
  // The scan runs without scanners or an observer, so just the engine's own reads count. The
  // device fails from sector 1024 of 2048 on.
  RunCarvingScan(drive, CScannerList(), state, InstallFileTypeNode(root.get()), nullptr);
  EXPECT_EQ(state.m_nProgressDone.load(), 2048u);  // the whole medium was passed
  EXPECT_GT(drive.m_nReadErrors, 0u);               // and the unreadable half is known
  EXPECT_GE(drive.UnreadableBytes(), 1u << 19);
  EXPECT_LE(drive.UnreadableBytes(), 1u << 20);
}

// A medium of any size whose bytes are computed: sector n holds n in its first 8 bytes.
class HugeDevice : public IBlockDevice {
 public:
  explicit HugeDevice(uint64_t size) : m_nSize(size) {}
  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= m_nSize) return 0;
    count = size_t(std::min<uint64_t>(count, m_nSize - offset));
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i) {
      const uint64_t pos = offset + i;
      // Byte k of the first eight holds bits 8k and up of the sector number, lowest byte first.
      // The medium needs no storage, whatever its size.
      out[i] = pos % 512 < 8 ? uint8_t((pos / 512) >> (8 * (pos % 512))) : 0x5A;
    }
    return int64_t(count);
  }
  uint64_t SizeInBytes() const override { return m_nSize; }
  uint32_t ReportedSectorSize() const override { return 512; }
  uint64_t m_nSize;
};

class CProbeScanner : public CBaseScanner {
 public:
  int MatchHeader(const uint8_t*, uint32_t chunk, int32_t index) override {
    LocateHeader(chunk, index);
    return 1;
  }
  int MeasureFile(const uint8_t*) override { return 0; }
};

TEST(DiskDrive, SectorNumbersBeyondThirtyTwoBitsStayWhole) {
  const uint64_t sectors = (uint64_t(1) << 32) + 5000;  // a 2 TiB medium
  NIMB_CDiskDrive drive;
  ASSERT_EQ(drive.AttachDevice(std::make_unique<HugeDevice>(sectors * 512)), 1);
  EXPECT_EQ(drive.m_nTotalSectors, sectors);
  CProbeScanner scanner;
  scanner.Attach(&drive, nullptr);
  const uint64_t chunk = (uint64_t(1) << 32) + 128;
  std::vector<uint8_t> buf(32768);
  drive.ReadBytesAt(buf.data(), buf.size(), chunk * 512);
  // The chunk number is cut to 32 bits, so 2^32 + 128 arrives as 128. LocateHeader has to restore
  // the upper half with the help of where the device stands.
  scanner.MatchHeader(buf.data(), uint32_t(chunk), 5);
  EXPECT_EQ(scanner.m_nStartSector, chunk + 5);
  // Just below the 2^32 boundary, with the device left past it by a previous reader.
  const uint64_t low = (uint64_t(1) << 32) - 64;
  drive.ReadBytesAt(buf.data(), buf.size(), (low + 64) * 512);
  // The device stands at sector 2^32 while the chunk lies 64 sectors below it. Taking the upper
  // half straight from the device would place the header 2^32 sectors too far on.
  scanner.MatchHeader(buf.data(), uint32_t(low), 3);
  EXPECT_EQ(scanner.m_nStartSector, low + 3);
  // A previous reader left the device before the chunk, above 2^32.
  drive.MoveDevicePointer(int64_t((chunk - 1000) * 512), 0);
  // The device now stands at 2^32 - 872, so its upper half is 0 although that of the chunk is 1.
  scanner.MatchHeader(buf.data(), uint32_t(chunk), 7);
  EXPECT_EQ(scanner.m_nStartSector, chunk + 7);
}

}  // namespace
}  // namespace kovra::test
