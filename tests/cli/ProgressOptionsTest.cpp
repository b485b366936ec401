// The progress options: --quiet shows none, --progress=json one JSON object per line, before or after the
// command's own options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;
using kovra::test::RunKovra;

// Builds a 4 MiB sample card in a temporary folder and runs the same JPG scan on it quietly, with
// JSON progress in both option positions, and interrupted, plus one run with an unknown progress
// mode. Progress is read from stderr and the result text from stdout, so the last count reported
// can be compared with the final summary.
TEST(ProgressOptions, QuietShowsNoProgressAndJsonGivesOneObjectPerLine) {
  const fs::path dir = fs::temp_directory_path() / ("kovra-progress-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ASSERT_EQ(std::system(("python3 '" KOVRA_SOURCE_DIR "/scripts/make_sample_image.py' '" + dir.string() +
                         "' --size-mib 4 >/dev/null")
                            .c_str()),
            0);
  const auto quiet = RunKovra(dir, "scan lost sample-card.img --formats JPG --quiet");
  ASSERT_EQ(quiet.m_nExit, 0) << quiet.m_strErr;
  EXPECT_EQ(quiet.m_strErr.find("Scanning"), std::string::npos) << quiet.m_strErr;

  for (const char* args : {"scan lost sample-card.img --formats JPG --progress=json",
                           "--progress json scan lost sample-card.img --formats JPG"}) {
    const auto r = RunKovra(dir, args);
    ASSERT_EQ(r.m_nExit, 0) << r.m_strErr;
    std::istringstream lines(r.m_strErr);
    int objects = 0;
    bool finished = false, checked = false;
    uint64_t found = 0;
    for (std::string line; std::getline(lines, line);) {
      // Other messages may share stderr with the progress, so only lines that open an object are
      // parsed.
      if (line.empty() || line[0] != '{') continue;
      const auto j = nlohmann::json::parse(line);
      if (j.at("phase") == "Checking") {  // the check of the finds, after the scan's last line
        EXPECT_TRUE(finished) << line;
        EXPECT_LE(j.at("done").get<uint64_t>(), j.at("total").get<uint64_t>()) << line;
        checked = j.value("finished", false);
        continue;
      }
      EXPECT_EQ(j.at("phase"), "Scanning");
      // Overwritten by each scanning line, so after the loop it holds what the last one said; a
      // line without the key counts as false.
      finished = j.value("finished", false);
      EXPECT_GE(j.at("found").get<uint64_t>(), found) << line;
      found = j.at("found");
      ++objects;
    }
    // Without this, output holding no scanning object would skip the checks inside the loop.
    EXPECT_GE(objects, 1) << args;
    EXPECT_TRUE(finished) << "the last line says the phase finished: " << r.m_strErr;
    EXPECT_TRUE(checked) << "the check of the finds ran to its end: " << r.m_strErr;
    // The files found so far, at the end all of them.
    EXPECT_NE(r.m_strOut.find("Found " + std::to_string(found) + " files"), std::string::npos) << r.m_strOut;
    EXPECT_GT(found, 0u);
  }
  EXPECT_EQ(RunKovra(dir, "scan lost sample-card.img --progress=sometimes").m_nExit, 2);

  // A scan stopped by Ctrl-C does not end with "finished":true.
  const auto stopped = RunKovra(dir, "scan lost sample-card.img --formats JPG --progress=json", 0,
                                "KOVRA_TEST_INTERRUPT=scan");
  ASSERT_EQ(stopped.m_nExit, 4) << stopped.m_strErr;
  // Cuts just behind the last closing brace that ends a line: {"a":1}, {"b":2} and a trailing
  // message leave {"b":2} as the end. The search for the last opening brace then works only while
  // the object holds no nested one.
  const std::string last = stopped.m_strErr.substr(0, stopped.m_strErr.rfind("}\n") + 1);
  const auto j = nlohmann::json::parse(last.substr(last.rfind('{')));
  // The defaults here and below are the wrong answers, so a missing key fails the test.
  EXPECT_EQ(j.value("finished", true), false) << last;
  EXPECT_EQ(j.value("interrupted", false), true) << last;
  fs::remove_all(dir);
}

}  // namespace
