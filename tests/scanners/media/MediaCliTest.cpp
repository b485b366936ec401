// End to end through the program: an image holding one or more samples for every Audio/Video row, carved
// with `kovra scan lost IMAGE --formats ROW --recover DIR`, and the recovered files compared with the
// originals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

namespace fs = std::filesystem;

struct RowSample {
  const char* m_pszLabel;
  const char* m_pszPath;  // "corpus:..." or "made:..." (the sample script's output); "crafted" for RA
  const char* m_pszExtension;
  int64_t m_nExtra;       // bytes the rules add after the file (0: recovered exactly)
};

const RowSample kRows[] = {
    {"MOV", "made:mov-qt.mov", "mov", 0},
    {"QT", "corpus:mov/prores-frame.mov", "mov", 0},
    {"MP4", "made:mp4-isom.mp4", "mp4", 0},
    {"M4V", "made:mp4-mp42.mp4", "mp4", 0},
    {"M4A", "made:m4a-ipod.m4a", "m4a", 0},
    {"3GP", "made:3gp-default.3gp", "3gp", 0},
    {"3GPP", "made:3gp-3gp5.3gp", "3gp", 0},
    {"AVI", "corpus:avi/h264-ffmpeg.avi", "avi", 0},
    {"XVID", "made:avi-xvid.avi", "XVID", 0},
    {"DIVX", "made:avi-dx50.avi", "DIVX", 0},
    {"WAV", "made:wav-pcm16.wav", "wav", 0},
    {"ASF", "made:asf-mp3.asf", "wma", 0},
    {"WMA", "corpus:wma/wmav2-silence-1.wma", "wma", 0},
    {"WMV", "made:wmv-wmv2.wmv", "wmv", 0},
    {"MP3", "made:mp3-id3v23-info.mp3", "mp3", 0},
    {"OGG", "made:ogg-vorbis.ogg", "ogg", 0},
    {"AIFF", "made:aiff-pcm16.aiff", "aiff", 0},
    {"AIF", "made:aifc-pcm16.aif", "aif", 0},
    {"AU", "made:au-ulaw.au", "au", 0},
    {"SND", "made:au-pcm16.snd", "snd", 0},
    {"MID", "corpus:mid/twinkle-format1.mid", "mid", 0},
    {"MIDI", "corpus:mid/file-type-fixture.mid", "mid", 0},
    {"FLV", "made:flv-flv1.flv", "flv", 0},
    {"SWF", "made:swf-flv1.swf", "swf", 0},
    {"RM", "made:rm-rv10-ac3.rm", "rm", 10},  // its DATA chunk states 18 bytes more than it holds
    {"RA", "crafted", "ra", 0},
    {"RAM", "crafted", "ra", 0},
};

// A RealAudio file the rules measure: no tool here writes one.
std::vector<uint8_t> CraftedRealAudio() {
  Bytes b;
  b.Text(".ra").U8(0xFD).BE16(4).BE16(0).Text(".ra4").BE32(1000).PadTo(1016, 0x64).Text("RaTC").BE32(10);
  return b.PadTo(1044, 0x65);
}

TEST(MediaCli, EveryRowCarvesAndRecoversItsSample) {
  const fs::path kovra = fs::path(KOVRA_BINARY_DIR) / "bin" / "kovra";
  if (!fs::exists(kovra)) GTEST_SKIP() << "kovra is not built; skipping";
  KOVRA_REQUIRE_CORPUS(corpus);
  const fs::path made = GeneratedMediaDir();
  if (made.empty()) GTEST_SKIP() << "media samples could not be made (needs ffmpeg, lame, oggenc, sox); skipping";

  // The image: every sample at a sector-aligned place among random data.
  std::mt19937 rng(2024);
  std::vector<uint8_t> image;
  auto noise = [&](size_t sectors) {
    for (size_t k = 0; k < sectors * 512; ++k) image.push_back(uint8_t(rng()));
  };
  std::vector<std::vector<uint8_t>> originals;
  noise(40);
  for (const auto& row : kRows) {
    const std::string path = row.m_pszPath;
    std::vector<uint8_t> bytes;
    if (path == "crafted") bytes = CraftedRealAudio();
    else if (path.rfind("made:", 0) == 0) bytes = ReadWholeFile(made / path.substr(5));
    else bytes = ReadWholeFile(corpus / path.substr(7));
    ASSERT_FALSE(bytes.empty()) << path;
    image.insert(image.end(), bytes.begin(), bytes.end());
    image.resize((image.size() + 511) / 512 * 512, 0);
    noise(3 + originals.size() % 7);
    originals.push_back(std::move(bytes));
  }
  noise(64);

  const fs::path work = fs::path(KOVRA_BINARY_DIR) / "test-work" / "media-cli";
  fs::remove_all(work);
  fs::create_directories(work);
  const fs::path imagePath = work / "image.bin";
  {
    std::ofstream out(imagePath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  }

  for (size_t k = 0; k < std::size(kRows); ++k) {
    const RowSample& row = kRows[k];
    SCOPED_TRACE(row.m_pszLabel);
    const fs::path dir = work / row.m_pszLabel;
    const std::string command = "\"" + kovra.string() + "\" scan lost \"" + imagePath.string() + "\" --formats " +
                                row.m_pszLabel + " --recover \"" + dir.string() + "\" >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // One of the recovered files of the row's extension is the sample, followed by what the rules add.
    const auto& original = originals[k];
    bool found = false;
    const fs::path group = dir / "FileType" / row.m_pszExtension;
    ASSERT_TRUE(fs::is_directory(group)) << group;
    for (const auto& entry : fs::directory_iterator(group)) {
      const auto bytes = ReadWholeFile(entry.path());
      if (bytes.size() == original.size() + uint64_t(row.m_nExtra) &&
          std::equal(original.begin(), original.end(), bytes.begin()))
        found = true;
    }
    EXPECT_TRUE(found) << "no recovered file in " << group << " equals " << row.m_pszPath;
  }
}

}  // namespace
}  // namespace kovra::test
