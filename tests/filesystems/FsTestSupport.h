#pragma once
// Helpers for the FAT and exFAT tests: volumes made by the fixture scripts, the seeded content they hold,
// and the result tree as a map from path to node.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/DiskDrive.h"
#include "core/ResultNode.h"
#include "core/bytes/Utf16.h"
#include "tests/support/Corpus.h"
#include "tests/support/MemoryDevice.h"

namespace kovra::test {

inline const std::filesystem::path kFsFixtureDir = std::filesystem::path(KOVRA_SOURCE_DIR) / "tests" / "fixtures";

// The bytes tests/fixtures/volume-content.py writes for (size, seed).
inline std::vector<uint8_t> ContentFor(uint64_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  uint32_t x = seed & 0x7FFFFFFF;
  for (auto& b : out) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFF;
    b = uint8_t((x >> 16) & 0xFF);
  }
  return out;
}

// One line of an expected.tsv.
struct ExpectedEntry {
  std::string m_strPath;
  uint64_t m_nSize = 0;
  bool m_bLive = false;
  bool m_bFolder = false;
  uint32_t m_nSeed = 0;
};

inline std::vector<ExpectedEntry> ReadExpected(const std::filesystem::path& tsv) {
  std::vector<ExpectedEntry> out;
  std::ifstream in(tsv);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    ExpectedEntry e;
    std::string size, state, kind, seed;
    std::getline(f, e.m_strPath, '\t');
    std::getline(f, size, '\t');
    std::getline(f, state, '\t');
    std::getline(f, kind, '\t');
    std::getline(f, seed, '\t');
    e.m_nSize = std::stoull(size);
    e.m_bLive = state == "live";
    e.m_bFolder = kind == "folder";
    e.m_nSeed = seed == "-" ? 0 : uint32_t(std::stoul(seed));
    out.push_back(e);
  }
  return out;
}

// A temporary folder removed at the end of the test.
struct TempDir {
  std::filesystem::path m_path;
  TempDir() {
    char templ[] = "/tmp/kovra-fs-XXXXXX";
    m_path = ::mkdtemp(templ);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
};

// Runs tests/fixtures/fat/make-fat-volume.sh KIND into `dir`. Returns 0 when made, 77 when a tool is
// missing, anything else on failure.
inline int MakeFatVolume(const std::string& kind, const std::filesystem::path& dir) {
  const std::string cmd = "bash '" + (kFsFixtureDir / "fat" / "make-fat-volume.sh").string() + "' " + kind + " '" +
                          dir.string() + "' >/dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The bytes of a gzip file (through the gzip tool); empty when it cannot be read.
inline std::vector<uint8_t> ReadGzip(const std::filesystem::path& gz) {
  TempDir tmp;
  const std::filesystem::path out = tmp.m_path / "image";
  const std::string cmd = "gzip -dc '" + gz.string() + "' > '" + out.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return ReadWholeFile(out);
}

// Every node below `root` by its path ("Data/Photos/a.jpg"), in tree order.
inline std::map<std::string, const ResultNode*> NodesByPath(const ResultNode& root) {
  std::map<std::string, const ResultNode*> out;
  std::vector<std::pair<const ResultNode*, std::string>> pending;
  for (const ResultNode* c = root.m_pFirstChild; c; c = c->m_pNextSibling) pending.emplace_back(c, "");
  while (!pending.empty()) {
    auto [n, prefix] = pending.back();
    pending.pop_back();
    const std::string path = prefix + Utf16ToUtf8(n->Name());
    out.emplace(path, n);
    for (const ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) pending.emplace_back(c, path + "/");
  }
  return out;
}

// Captures what a content reader writes.
struct MemoryFile {
  std::FILE* m_pFile = std::tmpfile();
  ~MemoryFile() {
    if (m_pFile) std::fclose(m_pFile);
  }
  std::vector<uint8_t> Bytes() {
    std::fflush(m_pFile);
    std::vector<uint8_t> out;
    std::rewind(m_pFile);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, m_pFile)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
  }
};

}  // namespace kovra::test
