// Real audio and video files, from the shared corpus and made by the sample script, carved from media of
// random data: each alone with its catalogue row ticked, at two positions (one across a 32 KiB chunk
// boundary), and all together with the whole Audio/Video group ticked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/scanners/media/MediaTestSupport.h"
#include "tests/support/Corpus.h"

namespace kovra::test {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kWhole = -1;   // the find is exactly as long as the file
constexpr int64_t kNoFind = -2;  // the rules find nothing at the file's start

struct Sample {
  const char* m_pszPath;       // below the corpus, or a name the sample script makes
  const char* m_pszLabel;      // the catalogue row ticked
  const char* m_pszExtension;  // with that row
  int64_t m_nSize;             // kWhole, or the length the rules give (see the notes)
  const char* m_pszGroupExtension;  // with the whole Audio/Video group ticked
};

// Lengths other than the file's own are what the rules give; each is explained in the closing notes.
const Sample kCorpus[] = {
    {"3gp/amr-h263-3gp5.3gp", "3GP", "3gp", kWhole, "3gp"},
    {"3gp/h263-amr-3gp4.3gp", "3GPP", "3gp", kWhole, "3gp"},
    {"aif/aifc-ulaw.aif", "AIF", "aif", kWhole, "aif"},
    {"aif/aiff-11k-mono.aif", "AIFF", "aiff", kWhole, "aiff"},
    {"aiff/sox.aiff", "AIFF", "aiff", kWhole, "aiff"},
    {"asf/mp3-in-asf.asf", "ASF", "wma", kWhole, "wma"},
    {"asf/wmav2-msmpeg4v3.asf", "ASF", "wma", kWhole, "wma"},  // audio codec listed first
    {"au/sox-monkey-2004.au", "AU", "au", kWhole, "au"},
    {"au/sox-monkey-2008.au", "SND", "au", kWhole, "au"},
    {"avi/h264-ffmpeg.avi", "AVI", "avi", kWhole, "avi"},
    {"avi/msmpeg4v2-adpcm.avi", "AVI", "avi", kWhole, "avi"},
    {"flv/aac-ffmpeg.flv", "FLV", "flv", kWhole, "flv"},
    {"flv/exiftool-vp6-mp3.flv", "FLV", "flv", kWhole, "flv"},
    {"flv/flv1-ffmpeg.flv", "FLV", "flv", kWhole, "flv"},
    {"m4a/aac-coremedia.m4a", "M4A", "m4a", kWhole, "m4a"},
    {"m4a/itunes-alac.m4a", "M4A", "m4a", kWhole, "m4a"},
    {"mid/file-type-fixture.mid", "MID", "mid", kWhole, "mid"},
    {"mid/twinkle-format1.mid", "MIDI", "mid", kWhole, "mid"},
    {"mov/h264-qt.mov", "MOV", "mov", kWhole, "mov"},
    {"mov/prores-frame.mov", "QT", "mov", kWhole, "mov"},
    {"mp3/id3v1-only-cbr.mp3", "MP3", "mp3", kWhole, "mp3"},  // bare, ending in an ID3v1 block
    {"mp3/id3v23-id3v1-cbr.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3/id3v24-exthdr-cbr.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3/id3v24-xing-vbr.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3/notag-xing-vbr.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3/id3v23-apic-mpeg2.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp4/h264-aac-isom.mp4", "MP4", "mp4", kWhole, "mp4"},
    {"mp4/imovie-h264-aac.mp4", "M4V", "mp4", kWhole, "mp4"},
    {"mp4/moov-large-mdat-small.mp4", "MP4", "mp4", kWhole, "mp4"},
    {"ogg/vorbis.ogg", "OGG", "ogg", kWhole, "ogg"},
    {"ogg/vorbis-multipage-comment.ogg", "OGG", "ogg", kWhole, "ogg"},
    {"ogg/vorbis-multipage-setup.ogg", "OGG", "ogg", kWhole, "ogg"},
    {"ogg/theora.ogg", "OGG", "ogg", kWhole, "ogg"},
    {"rm/ffmpeg-realmedia-audio.rm", "RM", "rm", 19769 + 10, "rm"},  // DATA size 18 too large
    {"rm/ffmpeg-realmedia-video.rm", "RM", "rm", 405296 + 10, "rm"},
    {"rm/trimmed-realproducer-headers.rm", "RM", "rm", 756, "rm"},  // "RMMD" ends the walk
    {"swf/fws-v6-morph.swf", "SWF", "swf", kWhole, "swf"},
    {"swf/fws-v8-file-type.swf", "SWF", "swf", kWhole, "swf"},
    {"swf/flash8-cws-hre.swf", "SWF", "swf", kWhole, "swf"},  // zlib: the stream inflated to its end
    {"swf/cws-v9-carsite.swf", "SWF", "swf", kWhole, "swf"},
    {"wav/ms-adpcm.wav", "WAV", "wav", kWhole, "wav"},
    {"wav/pcm16-44k-id3chunk.wav", "WAV", "wav", kWhole, "wav"},
    {"wav/pcm24-extensible.wav", "WAV", "wav", kWhole, "wav"},
    {"wav/pcm8-16k-notags.wav", "WAV", "wav", kWhole, "wav"},
    {"wma/wmalossless-silence-3.wma", "WMA", "wma", kWhole, "wma"},
    {"wma/wmapro-silence-2.wma", "WMA", "wma", kWhole, "wma"},
    {"wma/wmav2-ffmpeg.wma", "WMA", "wma", kWhole, "wma"},
    {"wma/wmav2-silence-1.wma", "WMA", "wma", kWhole, "wma"},
    {"wmv/wmv2-wmav2.wmv", "WMV", "wmv", kWhole, "wmv"},
    {"3g2/kddi-aac-fragmented.3g2", "MOV", "3g2", kWhole, "3g2"},  // movie fragments walked to the last one
    {"mov/mjpeg-mdat-first.mov", "MOV", "mov", kWhole, "mov"},  // no "ftyp" box: "mdat" first
    {"m4a/aac-with-covers.m4a", "M4A", "mp4", kWhole, "mp4"},  // brand mp42
    {"m4a/m4b-audiobook-chapters.m4a", "MOV", "mp4", kWhole, "mp4"},
    {"m4v/h264-aac-free.m4v", "MOV", "m4v", kWhole, "m4v"},
    {"m4v/h264-aac-wide.m4v", "MOV", "m4v", kWhole, "m4v"},
    {"avi/mp3-ffmpeg.avi", "AVI", "avi", kWhole, "avi"},
    {"avi/pcm-ffmpeg.avi", "AVI", "avi", kWhole, "avi"},
    {"aif/aiff-id3-chunk.aif", "AIFF", "aiff", kWhole, "aiff"},
    {"aiff/aiff-tagged.aiff", "AIFF", "aiff", kWhole, "aiff"},
    {"aiff/aiff-with-image.aiff", "AIFF", "aiff", kWhole, "aiff"},
    {"mid/format2.mid", "MID", "mid", kWhole, "mid"},
    {"mid/mutagen-sample.mid", "MID", "mid", kWhole, "mid"},
    {"swf/cws-v9-homestuck-beta.swf", "SWF", "swf", kWhole, "swf"},
    {"wav/rf64.wav", "WAV", "wav", kWhole, "wav"},  // "RF64": the size in its "ds64" chunk
    {"ra/trimmed-exiftool-ra4.ra", "RA", "", kNoFind, ""},  // no "RaTC" at S + 16
    {"ram/exiftool-pointer.ram", "RAM", "", kNoFind, ""},  // a text list of addresses
};

const Sample kGenerated[] = {
    {"mp4-isom.mp4", "MP4", "mp4", kWhole, "mp4"},
    {"mp4-avc1.mp4", "MP4", "mp4", kWhole, "mp4"},
    {"mp4-mp42.mp4", "M4V", "mp4", kWhole, "mp4"},
    {"mov-qt.mov", "MOV", "mov", kWhole, "mov"},
    {"mov-qt.mov", "QT", "mov", kWhole, "mov"},
    {"3gp-default.3gp", "3GP", "3gp", kWhole, "3gp"},
    {"3gp-3gp5.3gp", "3GPP", "3gp", kWhole, "3gp"},
    {"m4a-ipod.m4a", "M4A", "m4a", kWhole, "m4a"},
    {"avi-xvid.avi", "XVID", "XVID", kWhole, "XVID"},
    {"avi-dx50.avi", "DIVX", "DIVX", kWhole, "DIVX"},
    {"avi-divx.avi", "DIVX", "DIVX", kWhole, "DIVX"},
    {"avi-fmp4.avi", "AVI", "avi", kWhole, "avi"},
    {"wav-pcm16.wav", "WAV", "wav", kWhole, "wav"},
    {"wav-ulaw.wav", "WAV", "wav", kWhole, "wav"},
    {"wma-wmav2.wma", "WMA", "wma", kWhole, "wma"},
    {"wmv-wmv2.wmv", "WMV", "wmv", kWhole, "wmv"},
    {"asf-mp3.asf", "ASF", "wma", kWhole, "wma"},
    {"mp3-id3v23-info.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3-id3v23-id3v1-noxing.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3-id3v23-xing.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3-id3v24.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3-bare-mpeg1.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3-bare-xing36.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3-bare-xing13.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3-bare-mpeg2.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"mp3-bare-mpeg25.mp3", "MP3", "mp3", kWhole, "mp3"},
    {"ogg-vorbis.ogg", "OGG", "ogg", kWhole, "ogg"},
    {"aiff-pcm16.aiff", "AIFF", "aiff", kWhole, "aiff"},
    {"aifc-pcm16.aif", "AIF", "aif", kWhole, "aif"},
    {"au-ulaw.au", "AU", "au", kWhole, "au"},
    {"au-pcm16.snd", "SND", "snd", kWhole, "snd"},
    {"flv-flv1.flv", "FLV", "flv", kWhole, "flv"},
    {"swf-flv1.swf", "SWF", "swf", kWhole, "swf"},
    {"rm-rv10-ac3.rm", "RM", "rm", 47599 + 10, "rm"},  // DATA size 18 too large
};

#define KOVRA_REQUIRE_GENERATED(dir)                                                            \
  const fs::path dir = GeneratedMediaDir();                                                          \
  if (dir.empty()) GTEST_SKIP() << "media samples could not be made (needs ffmpeg, lame, oggenc, sox); " \
                                   "skipping";

void CarveAlone(const fs::path& dir, const Sample& s) {
  const std::vector<uint8_t> file = ReadWholeFile(dir / s.m_pszPath);
  ASSERT_FALSE(file.empty()) << s.m_pszPath;
  const uint64_t expected = s.m_nSize == kWhole ? file.size() : uint64_t(s.m_nSize);
  const uint64_t sectors = (file.size() + 511) / 512 + 200;
  for (uint64_t start : {16u, 62u}) {  // 62: the header sits two sectors before a chunk boundary
    SCOPED_TRACE(std::string(s.m_pszPath) + " with " + s.m_pszLabel + " at sector " + std::to_string(start));
    auto r = Carve(MediumBuilder(sectors + start, uint32_t(start)).Place(start, file).Bytes(), {s.m_pszLabel});
    const Find* f = r.At(start);
    if (s.m_nSize == kNoFind) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_strExtension, s.m_pszExtension);
    EXPECT_EQ(f->m_nSize, expected) << "file is " << file.size() << " bytes";
  }
}

TEST(MediaSamples, CorpusFilesAloneWithTheirRow) {
  KOVRA_REQUIRE_CORPUS(dir);
  for (const auto& s : kCorpus) CarveAlone(dir, s);
}

TEST(MediaSamples, GeneratedFilesAloneWithTheirRow) {
  KOVRA_REQUIRE_GENERATED(dir);
  for (const auto& s : kGenerated) CarveAlone(dir, s);
}

// Every sample on one medium, sector-aligned among random data, carved with the whole group ticked.
TEST(MediaSamples, AllOnOneMediumWithTheWholeGroup) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const fs::path generated = GeneratedMediaDir();
  struct Placed {
    const Sample* m_pSample;
    uint64_t m_nStart;
    uint64_t m_nBytes;
  };
  std::vector<Placed> placed;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> files;
  uint64_t at = 20;
  auto add = [&](const fs::path& dir, const Sample& s) {
    auto bytes = ReadWholeFile(dir / s.m_pszPath);
    placed.push_back({&s, at, bytes.size()});
    // The next file starts after this one, and after the length the rules give it.
    const uint64_t sectors = (std::max<int64_t>(int64_t(bytes.size()), s.m_nSize) + 511) / 512;
    files.emplace_back(at, std::move(bytes));
    at += sectors + 7 + placed.size() % 5;
  };
  for (const auto& s : kCorpus) add(corpus, s);
  if (!generated.empty())
    for (const auto& s : kGenerated)
      if (std::string(s.m_pszLabel) != "QT") add(generated, s);  // the same file is listed twice
  MediumBuilder medium(at + 100, 99);
  for (const auto& [start, bytes] : files) medium.Place(start, bytes);

  auto r = Carve(medium.Bytes(), {"Audio/Video"});
  for (const auto& p : placed) {
    SCOPED_TRACE(std::string(p.m_pSample->m_pszPath) + " at sector " + std::to_string(p.m_nStart));
    const Find* f = r.At(p.m_nStart);
    if (p.m_pSample->m_nSize == kNoFind) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_strExtension, p.m_pSample->m_pszGroupExtension);
  }
}

}  // namespace
}  // namespace kovra::test
