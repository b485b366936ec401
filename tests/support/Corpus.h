#pragma once
// Real sample files from the shared corpus, used in place. Tests that need them skip when it is absent.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kovra::test {

// The corpus folder: $KOVRA_CORPUS, else ../shared/corpus beside the source tree; empty when absent.
inline std::filesystem::path CorpusDir() {
  if (const char* env = std::getenv("KOVRA_CORPUS")) {
    if (std::filesystem::is_directory(env)) return env;
  }
  const std::filesystem::path beside = std::filesystem::path(KOVRA_SOURCE_DIR) / ".." / "shared" / "corpus";
  if (std::filesystem::is_directory(beside)) return std::filesystem::canonical(beside);
  return {};
}

// The corpus of current phone and camera formats: $KOVRA_MODERN_CORPUS, else ../shared/corpus-modern
// beside the source tree; empty when absent.
inline std::filesystem::path ModernCorpusDir() {
  if (const char* env = std::getenv("KOVRA_MODERN_CORPUS")) {
    if (std::filesystem::is_directory(env)) return env;
  }
  const std::filesystem::path beside = std::filesystem::path(KOVRA_SOURCE_DIR) / ".." / "shared" / "corpus-modern";
  if (std::filesystem::is_directory(beside)) return std::filesystem::canonical(beside);
  return {};
}

inline std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace kovra::test

#define KOVRA_REQUIRE_CORPUS(dir)                                                           \
  const std::filesystem::path dir = ::kovra::test::CorpusDir();                             \
  if (dir.empty()) GTEST_SKIP() << "sample corpus (../shared/corpus) not found; skipping";

#define KOVRA_REQUIRE_MODERN_CORPUS(dir)                                                    \
  const std::filesystem::path dir = ::kovra::test::ModernCorpusDir();                       \
  if (dir.empty()) GTEST_SKIP() << "modern sample corpus (../shared/corpus-modern) not found; skipping";
