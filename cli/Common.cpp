#include <filesystem>
#include <iostream>

#include "cli/Commands.h"
#include "core/bytes/Utf16.h"

namespace kovra::cli {
namespace {
int g_nExitCode = kExitOk;
}

void SetExitCode(int code) { g_nExitCode = code; }
int ExitCodeValue() { return g_nExitCode; }

void PrintError(const std::string& text) { std::cerr << "kovra: " << text << std::endl; }

std::u16string SourceName(const std::string& source) {
  const bool driveNumber = !source.empty() && source.find_first_not_of("0123456789") == std::string::npos;
  const bool volumeLetter = source.size() == 2 && std::isalpha((unsigned char)source[0]) && source[1] == ':';
  if (driveNumber || volumeLetter || source.empty()) return Utf8ToUtf16(source);
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(source, ec);
  return Utf8ToUtf16(ec ? source : abs.lexically_normal().string());
}

}  // namespace kovra::cli
