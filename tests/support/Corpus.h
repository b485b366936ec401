#pragma once
// Real sample files from the shared corpus, used in place. Tests that need them skip when it is absent.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempFiles.h"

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

// The shared damaged samples: $KOVRA_REPRO, else ../shared/repro beside the source tree; empty when absent.
inline std::filesystem::path ReproDir() {
  if (const char* env = std::getenv("KOVRA_REPRO"); env && std::filesystem::is_directory(env)) return env;
  const std::filesystem::path beside = std::filesystem::path(KOVRA_SOURCE_DIR) / ".." / "shared" / "repro";
  return std::filesystem::is_directory(beside) ? std::filesystem::canonical(beside) : std::filesystem::path();
}

}  // namespace kovra::test

#define KOVRA_REQUIRE_CORPUS(dir)                                                           \
  const std::filesystem::path dir = ::kovra::test::CorpusDir();                             \
  if (dir.empty()) GTEST_SKIP() << "sample corpus (../shared/corpus) not found; skipping";

#define KOVRA_REQUIRE_MODERN_CORPUS(dir)                                                    \
  const std::filesystem::path dir = ::kovra::test::ModernCorpusDir();                       \
  if (dir.empty()) GTEST_SKIP() << "modern sample corpus (../shared/corpus-modern) not found; skipping";

#define REQUIRE_REPRO(dir, file)                                                                        \
  const std::filesystem::path dir = ::kovra::test::ReproDir();                                          \
  if (dir.empty() || !std::filesystem::exists(dir / (file)))                                            \
    GTEST_SKIP() << "damaged sample " << (file) << " (../shared/repro) not found; skipping";
