// What `cmake --install` puts in place and the Debian package made from it: the programs, the manual page
// and the completions, and a `kovra` that runs from an unpacked package.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::SlurpFile;

// Returns the raw status of std::system, not an exit code. Only a comparison with 0 is meaningful,
// and it holds when the shell ran and the command exited 0.
int Shell(const std::string& command) { return std::system(command.c_str()); }

class InstallPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's folders. A
    // folder left by an earlier process with the same id is removed first.
    m_dir = fs::temp_directory_path() / ("kovra-install-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(InstallPackage, InstallPutsProgramManualPageAndCompletionsInPlace) {
  ASSERT_EQ(Shell("cmake --install '" KOVRA_BINARY_DIR "' --prefix '" + m_dir.string() + "' >/dev/null"), 0);
  ASSERT_TRUE(fs::exists(m_dir / "bin/kovra"));
  EXPECT_TRUE(fs::exists(m_dir / "share/man/man1/kovrarecovery.1"));
  const std::string manual = SlurpFile(m_dir / "share/man/man1/kovra.1");
  for (const char* part : {".TH KOVRA 1", "kovra scan lost", "kovra recover", "--map", "EXIT STATUS"})
    EXPECT_NE(manual.find(part), std::string::npos) << part;
  const std::string bash = SlurpFile(m_dir / "share/bash-completion/completions/kovra");
  EXPECT_NE(bash.find("complete -F _kovra kovra"), std::string::npos);
  // The spaces on both sides make this match CR2 as a whole word of the list, not as part of a
  // longer one.
  EXPECT_NE(bash.find(" CR2 "), std::string::npos);  // format names
  // With -n bash only parses the script, so a syntax error fails the test without any completion
  // being run.
  EXPECT_EQ(Shell("bash -n '" + (m_dir / "share/bash-completion/completions/kovra").string() + "'"), 0);
  EXPECT_NE(SlurpFile(m_dir / "share/zsh/vendor-completions/_kovra").find("#compdef kovra"), std::string::npos);
  if (Shell("command -v man >/dev/null") == 0)
    EXPECT_EQ(Shell("man -l '" + (m_dir / "share/man/man1/kovra.1").string() + "' >/dev/null 2>&1"), 0);
}

TEST_F(InstallPackage, DebianPackageUnpacksToARunningKovra) {
  if (Shell("command -v cpack >/dev/null && command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null") != 0)
    GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps (dpkg-dev) is not installed";
  const std::string dist = (m_dir / "dist").string();
  ASSERT_EQ(Shell("cd '" KOVRA_BINARY_DIR "' && cpack -G DEB -B '" + dist + "' >/dev/null 2>&1"), 0);
  // The status of the pipeline is that of grep, so this fails when the Depends line lacks libewf.
  // The *.deb stands outside quotes because the shell has to expand it.
  ASSERT_EQ(Shell("dpkg-deb -I " + dist + "/*.deb | grep -q 'Depends:.*libewf'"), 0) << "shared-library depends";
  ASSERT_EQ(Shell("dpkg-deb -x " + dist + "/*.deb '" + (m_dir / "root").string() + "'"), 0);
  const std::string out = (m_dir / "version.txt").string();
  ASSERT_EQ(Shell("'" + (m_dir / "root/usr/bin/kovra").string() + "' --version >'" + out + "'"), 0);
  // rfind with position 0 can match only at the start, so this tests the prefix of the version
  // line.
  EXPECT_EQ(SlurpFile(out).rfind("kovra ", 0), 0u) << SlurpFile(out);
  EXPECT_TRUE(fs::exists(m_dir / "root/usr/share/man/man1/kovra.1"));
}

}  // namespace
