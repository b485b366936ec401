#include "sources/EwfImage.h"

#include <libewf.h>

#include <cstdio>
#include <cstring>
#include <mutex>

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
    return got < 0 ? -1 : int64_t(got);
  }
  uint64_t SizeInBytes() const override { return m_nSize; }
  uint32_t ReportedSectorSize() const override { return m_nSectorSize; }

 private:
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
  return std::make_unique<CEwfImageDevice>(handle, uint64_t(size), sectorSize);
}

std::string EwfLibraryVersion() { return libewf_get_version(); }

}  // namespace kovra::sources
