#pragma once
// Seeded random bytes, whole files read back, and fresh temporary folders for tests that write output.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kovra::test {

inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  std::mt19937 rng(seed);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

inline std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// The folder of this process below the temporary folder; removed with everything in it when the test
// program ends (not by a forked child).
inline std::filesystem::path ProcessTempFolder(const std::string& prefix) {
  struct Folders {
    pid_t m_nOwner = ::getpid();
    std::set<std::filesystem::path> m_paths;
    ~Folders() {
      if (::getpid() != m_nOwner) return;
      std::error_code ignored;
      for (const auto& path : m_paths) std::filesystem::remove_all(path, ignored);
    }
  };
  static Folders folders;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()));
  folders.m_paths.insert(dir);
  return dir;
}

// An empty folder `name` below this process's folder for `prefix`; whatever was there is removed first.
inline std::filesystem::path FreshFolder(const std::string& prefix, const std::string& name) {
  const std::filesystem::path dir = ProcessTempFolder(prefix) / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kovra::test
