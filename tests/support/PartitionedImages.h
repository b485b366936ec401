#pragma once
// Disk images with MBR and GPT partition tables holding FAT32, FAT16, NTFS and exFAT volumes, made by the real
// tools through tests/fixtures/partitioned/make-partitioned-images.sh, once per build tree: the first test
// that asks generates them into a private folder and renames it into place, so that test processes running
// at the same time never see half-made images. Tests skip with a message when the tools are missing.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kovra::test {

struct ManifestFile {
  uint32_t m_nPartition = 0;
  bool m_bDeleted = false;
  uint64_t m_nSize = 0;
  std::string m_strSha256;
  std::string m_strPath;  // inside the volume, '/'-separated
};

inline std::vector<ManifestFile> ReadManifest(const std::filesystem::path& manifest) {
  std::vector<ManifestFile> files;
  std::ifstream in(manifest);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ManifestFile f;
    std::string state;
    if (!(fields >> f.m_nPartition >> state >> f.m_nSize >> f.m_strSha256)) continue;
    fields.get();
    std::getline(fields, f.m_strPath);
    f.m_bDeleted = state == "deleted";
    files.push_back(f);
  }
  return files;
}

// The folder holding mbr.img, gpt.img and their manifests; empty (with `why` set) when they cannot be made.
inline std::filesystem::path PartitionedImagesDir(std::string& why) {
  namespace fs = std::filesystem;
  const fs::path script = fs::path(KOVRA_SOURCE_DIR) / "tests/fixtures/partitioned/make-partitioned-images.sh";
  // The images depend on the script and on the exFAT fixture it places in a partition.
  std::string text;
  for (const fs::path& input : {script, fs::path(KOVRA_SOURCE_DIR) / "tests/fixtures/exfat/exfat-volume.img.gz"}) {
    std::ifstream in(input, std::ios::binary);
    text.append((std::istreambuf_iterator<char>(in)), {});
  }
  const fs::path target =
      fs::path(KOVRA_BINARY_DIR) / "fixtures" / ("partitioned-" + std::to_string(std::hash<std::string>{}(text)));
  if (fs::exists(target / "gpt.img.manifest")) return target;
  for (const char* tool : {"sfdisk", "sgdisk", "mkfs.fat", "mcopy", "mkntfs", "ntfscp", "convert"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0) {
      why = std::string(tool) + " is not installed; cannot make the partitioned test images";
      return {};
    }
  }
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  const fs::path work = target.parent_path() / ("making-" + std::to_string(::getpid()));
  fs::remove_all(work, ec);
  const std::string command = "bash '" + script.string() + "' '" + work.string() + "' >'" + work.string() + ".log' 2>&1";
  if (std::system(command.c_str()) != 0) {
    why = "make-partitioned-images.sh failed; see " + work.string() + ".log";
    return {};
  }
  fs::rename(work, target, ec);  // another process may have been first: then use its images
  if (ec) fs::remove_all(work, ec);
  fs::remove(work.string() + ".log", ec);
  return target;
}

}  // namespace kovra::test

#define KOVRA_REQUIRE_PARTITIONED_IMAGES(dir)                         \
  std::string dir##Why;                                               \
  const std::filesystem::path dir = ::kovra::test::PartitionedImagesDir(dir##Why); \
  if (dir.empty()) GTEST_SKIP() << dir##Why;
