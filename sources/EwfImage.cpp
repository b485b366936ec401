#include "sources/EwfImage.h"

#include <libewf.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "sources/EwfSegments.h"

namespace kovra::sources {
namespace {

std::string TakeError(libewf_error_t*& error) {
  std::string text = "unknown error";
  if (error) {
    char buffer[512] = {};
    if (libewf_error_sprint(error, buffer, sizeof buffer) > 0) text = buffer;
    libewf_error_free(&error);
  }
  // libewf strings end with a newline or run over several lines; keep the first.
  if (const size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

std::string FileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The shape of the segment file at `path`, read from its own bytes.
EwfSegmentShape WalkSegmentFile(const std::string& path) {
  EwfSegmentShape shape;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f || std::fseek(f, 0, SEEK_END) != 0) {
    if (f) std::fclose(f);
    shape.m_strProblem = "cannot be read";
    return shape;
  }
  const off_t size = ftello(f);
  shape = WalkEwfSegment(
      [f](uint64_t offset, uint8_t* out, size_t count) -> size_t {
        if (fseeko(f, off_t(offset), SEEK_SET) != 0) return 0;
        return std::fread(out, 1, count, f);
      },
      size < 0 ? 0 : uint64_t(size));
  std::fclose(f);
  return shape;
}

// What makes the set of `names` (its segment files in order, as found by name) unfit to be read as the
// medium it holds, as a sentence naming the segment: one missing (after the last one found, or between
// them), one cut short or with a damaged section chain. Empty when every segment is whole.
std::string SegmentSetDamage(char** names, int count) {
  for (int i = 0; i < count; ++i) {
    const EwfSegmentShape shape = WalkSegmentFile(names[i]);
    if (!shape.m_strProblem.empty()) return "segment " + FileNameOf(names[i]) + " " + shape.m_strProblem;
    if (shape.m_nNumber != i + 1)
      return "segment file " + FileNameOf(names[i]) + " holds segment " + std::to_string(shape.m_nNumber) +
             ", not " + std::to_string(i + 1);
    if (i + 1 == count && !shape.m_bLast) {
      const std::string next = NextEwfSegmentName(names[i]);
      return "segment " + (next.empty() ? std::to_string(i + 2) : FileNameOf(next)) + " is missing";
    }
  }
  return {};
}

// A medium read through libewf. libewf hands over a chunk that fails its checksum (or lies in a segment
// that is gone) as zeros with success, and notes its sectors in the handle's list of checksum errors; a
// read that touches a listed sector fails here, as a read of a bad sector does.
class CEwfImageDevice final : public IBlockDevice {
 public:
  CEwfImageDevice(libewf_handle_t* handle, uint64_t size, uint32_t sectorSize)
      : m_pHandle(handle), m_nSize(size), m_nSectorSize(sectorSize) {}
  ~CEwfImageDevice() override {
    libewf_handle_close(m_pHandle, nullptr);
    libewf_handle_free(&m_pHandle, nullptr);
  }

  int64_t ReadAt(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= m_nSize) return 0;
    if (count > m_nSize - offset) count = size_t(m_nSize - offset);
    libewf_error_t* error = nullptr;
    const ssize_t got = libewf_handle_read_random(m_pHandle, buffer, count, off64_t(offset), &error);
    if (error) libewf_error_free(&error);
    if (got < 0 || TouchesChecksumError(offset, size_t(got))) return -1;
    return int64_t(got);
  }
  uint64_t SizeInBytes() const override { return m_nSize; }
  uint32_t ReportedSectorSize() const override { return m_nSectorSize; }

 private:
  // True when bytes [offset, offset + count) hold a sector of the checksum-error list. The list is empty
  // for a sound set, so that only damaged sets pay for the look-up.
  bool TouchesChecksumError(uint64_t offset, size_t count) const {
    uint32_t listed = 0;
    if (count == 0 || m_nSectorSize == 0 ||
        libewf_handle_get_number_of_checksum_errors(m_pHandle, &listed, nullptr) != 1)
      return false;
    const uint64_t first = offset / m_nSectorSize;
    const uint64_t last = (offset + count - 1) / m_nSectorSize;
    for (uint32_t i = 0; i < listed; ++i) {
      uint64_t start = 0;
      uint64_t sectors = 0;
      if (libewf_handle_get_checksum_error(m_pHandle, i, &start, &sectors, nullptr) != 1 || sectors == 0) continue;
      if (start <= last && (start >= first || first - start < sectors)) return true;
    }
    return false;
  }

  libewf_handle_t* m_pHandle;
  uint64_t m_nSize;
  uint32_t m_nSectorSize;
};

}  // namespace

bool LooksLikeEwf(const std::string& path) {
  static const unsigned char kEvf[8] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
  static const unsigned char kLvf[8] = {'L', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00};
  unsigned char head[8] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return got == sizeof head && (std::memcmp(head, kEvf, 8) == 0 || std::memcmp(head, kLvf, 8) == 0);
}

std::unique_ptr<IBlockDevice> OpenEwfImage(const std::string& firstSegment, std::string& error) {
  libewf_error_t* ewfError = nullptr;
  char** names = nullptr;
  int nameCount = 0;
  if (libewf_glob(firstSegment.c_str(), firstSegment.size(), LIBEWF_FORMAT_UNKNOWN, &names, &nameCount,
                  &ewfError) != 1) {
    error = "Cannot find the segments of the image " + firstSegment + ": " + TakeError(ewfError) + ".";
    return nullptr;
  }
  if (const std::string damage = SegmentSetDamage(names, nameCount); !damage.empty()) {
    libewf_glob_free(names, nameCount, nullptr);
    error = "The Expert Witness image " + firstSegment + " is damaged: " + damage + ".";
    return nullptr;
  }
  libewf_handle_t* handle = nullptr;
  if (libewf_handle_initialize(&handle, &ewfError) != 1) {
    libewf_glob_free(names, nameCount, nullptr);
    error = "Cannot read the image " + firstSegment + ": " + TakeError(ewfError) + ".";
    return nullptr;
  }
  const int opened = libewf_handle_open(handle, names, nameCount, LIBEWF_OPEN_READ, &ewfError);
  libewf_glob_free(names, nameCount, nullptr);
  size64_t size = 0;
  uint32_t sectorSize = 0;
  if (opened != 1 || libewf_handle_get_media_size(handle, &size, &ewfError) != 1 ||
      libewf_handle_get_bytes_per_sector(handle, &sectorSize, &ewfError) != 1) {
    error = "Cannot read the image " + firstSegment + ": " + TakeError(ewfError) + ".";
    if (opened == 1) libewf_handle_close(handle, nullptr);
    libewf_handle_free(&handle, nullptr);
    return nullptr;
  }
  // The library's own verdict on the segments, for damage their section chains do not show.
  if (libewf_handle_segment_files_corrupted(handle, nullptr) == 1) {
    error = "The Expert Witness image " + firstSegment + " is damaged: libewf finds its segment files corrupted.";
    libewf_handle_close(handle, nullptr);
    libewf_handle_free(&handle, nullptr);
    return nullptr;
  }
  return std::make_unique<CEwfImageDevice>(handle, uint64_t(size), sectorSize);
}

std::string EwfLibraryVersion() { return libewf_get_version(); }

}  // namespace kovra::sources
