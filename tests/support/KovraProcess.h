#pragma once
// Runs the built `kovra` program for end-to-end tests and collects what it printed and its exit code.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kovra::test {

struct KovraResult {
  int m_nExit = -1;
  std::string m_strOut;
  std::string m_strErr;
};

inline std::string SlurpFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs `kovra ARGS` (ARGS already quoted for the shell) in `workDir`, with no input; stdout and stderr go
// through files in `workDir`.
// `seconds` > 0 ends a run that takes longer (exit code 124), so that a fault that never ends fails the test
// instead of hanging it. `env`: assignments put before the command ("NAME=value").
inline KovraResult RunKovra(const std::filesystem::path& workDir, const std::string& args, int seconds = 0,
                            const std::string& env = {}) {
  const std::filesystem::path out = workDir / "stdout.txt";
  const std::filesystem::path err = workDir / "stderr.txt";
  const std::string limit = seconds > 0 ? "timeout -s KILL " + std::to_string(seconds) + " " : "";
  const std::string command = "cd '" + workDir.string() + "' && " + env + " " + limit + "'" KOVRA_BINARY_DIR
                              "/bin/kovra' " + args +
                              " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
  const int status = std::system(command.c_str());
  KovraResult r;
  r.m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.m_strOut = SlurpFile(out);
  r.m_strErr = SlurpFile(err);
  return r;
}

}  // namespace kovra::test
