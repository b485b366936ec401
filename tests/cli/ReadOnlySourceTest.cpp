// The source is only ever read. Every kind of run (lost, deleted, a partition of a disk image, a saved scan
// shown, recovered and reported, recovery after a scan) leaves the source image byte-identical with its
// times untouched, and, where strace is installed, every open of the source is read-only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/KovraProcess.h"
#include "tests/support/PartitionedImages.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::KovraResult;
using kovra::test::SlurpFile;

struct SourceState {
  std::string m_strBytes;
  struct timespec m_mtime {};
  struct timespec m_ctime {};
};

SourceState StateOf(const fs::path& p) {
  SourceState s;
  s.m_strBytes = SlurpFile(p);
  struct stat st {};
  ::stat(p.c_str(), &st);
  s.m_mtime = st.st_mtim;
  s.m_ctime = st.st_ctim;
  return s;
}

// strace that can trace here (a container may forbid it).
bool HaveStrace() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

// Runs `kovra ARGS` in `dir` (under strace when `trace`), and returns the open calls that name `source`.
std::vector<std::string> RunAndCollectOpens(const fs::path& dir, const std::string& args, const fs::path& source,
                                            bool trace, KovraResult& result) {
  const fs::path log = dir / "opens.txt";
  fs::remove(log);
  const std::string prefix =
      trace ? "strace -f -qq -e trace=open,openat,creat,truncate,unlink,unlinkat,rename,renameat,renameat2 -o '" +
                  log.string() + "' "
            : "";
  const std::string command = "cd '" + dir.string() + "' && " + prefix + "'" KOVRA_BINARY_DIR "/bin/kovra' " + args +
                              " >stdout.txt 2>stderr.txt </dev/null";
  const int status = std::system(command.c_str());
  result.m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.m_strErr = SlurpFile(dir / "stderr.txt");
  std::vector<std::string> calls;
  std::istringstream lines(SlurpFile(log));
  std::string line;
  const std::string name = source.filename().string();
  while (std::getline(lines, line))
    if (line.find(name) != std::string::npos) calls.push_back(line);
  return calls;
}

TEST(ReadOnlySource, EveryKindOfRunLeavesTheSourceAsItWas) {
  const fs::path dir = fs::temp_directory_path() / ("kovra-readonly-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string unpack = "gunzip -c '" KOVRA_SOURCE_DIR "/tests/fixtures/ntfs/ntfs-tools.img.gz' > '" +
                             (dir / "ntfs.img").string() + "'";
  ASSERT_EQ(std::system(unpack.c_str()), 0);
  const bool trace = HaveStrace();

  struct Run {
    const char* m_pszWhat;
    std::string m_strArgs;
    fs::path m_source;
  };
  std::vector<Run> runs = {
      {"lost", "scan lost ntfs.img --recover lost-out --save lost.kvi", dir / "ntfs.img"},
      {"deleted and recovery", "scan deleted ntfs.img --recover deleted-out --save deleted.kvi", dir / "ntfs.img"},
      {"reload: show", "show deleted.kvi", dir / "ntfs.img"},
      {"reload: recover", "recover deleted.kvi --out reloaded-out --source ntfs.img", dir / "ntfs.img"},
      {"reload: report", "report deleted.kvi --out report.xml --source ntfs.img", dir / "ntfs.img"},
  };
  std::string why;
  const fs::path partitioned = kovra::test::PartitionedImagesDir(why);
  if (!partitioned.empty()) {
    fs::copy_file(partitioned / "mbr.img", dir / "mbr.img");
    runs.push_back({"partition", "scan deleted mbr.img --partition 1 --recover part-out", dir / "mbr.img"});
  }

  for (const Run& run : runs) {
    SCOPED_TRACE(run.m_pszWhat);
    const SourceState before = StateOf(run.m_source);
    KovraResult result;
    const std::vector<std::string> opens = RunAndCollectOpens(dir, run.m_strArgs, run.m_source, trace, result);
    EXPECT_NE(result.m_nExit, 2) << result.m_strErr;  // the command itself was understood
    const SourceState after = StateOf(run.m_source);
    EXPECT_TRUE(after.m_strBytes == before.m_strBytes) << "the source's bytes changed";
    EXPECT_EQ(after.m_mtime.tv_sec, before.m_mtime.tv_sec);
    EXPECT_EQ(after.m_mtime.tv_nsec, before.m_mtime.tv_nsec);
    EXPECT_EQ(after.m_ctime.tv_nsec, before.m_ctime.tv_nsec);
    for (const std::string& call : opens) {
      // Only opens for reading; no creation, truncation, removal or renaming of the source.
      EXPECT_NE(call.find("O_RDONLY"), std::string::npos) << call;
      for (const char* bad : {"O_WRONLY", "O_RDWR", "O_TRUNC", "O_CREAT", "truncate(", "unlink", "rename", "creat("})
        EXPECT_EQ(call.find(bad), std::string::npos) << call;
    }
    if (trace && run.m_strArgs.rfind("show", 0) != 0) EXPECT_FALSE(opens.empty()) << "the source was never opened";
  }
  fs::remove_all(dir);
  if (!trace) GTEST_SKIP() << "strace not installed: only the source's bytes and times were checked";
  if (partitioned.empty()) GTEST_SKIP() << "partitioned images not made (" << why << "): the partition run was left out";
}

}  // namespace
