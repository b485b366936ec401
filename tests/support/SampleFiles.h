#pragma once
// Small files of a format, made in code, for the end-to-end tests.
#include <string>

namespace kovra::test {

// A JPEG the carving finds: start, an APP0 header, a scan header, `dataBytes` bytes of scan data (no 0xFF
// among them), the end marker. `dataBytes` + 26 bytes in all.
inline std::string MiniJpeg(size_t dataBytes) {
  std::string j = "\xFF\xD8\xFF\xE0" + std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16) +
                  "\xFF\xDA" + std::string("\x00\x02", 2);
  for (size_t i = 0; i < dataBytes; ++i) j.push_back(char(0x11 + i % 7));
  return j + "\xFF\xD9";
}

}  // namespace kovra::test
