// A card holding whole and cut photos: after the scan every cut JPEG is damaged and every whole one good,
// in the saved scan (`show --json`, the listing, the summary) and for `recover --condition`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "tests/support/Corpus.h"
#include "tests/support/KovraProcess.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;
using test::RunKovra;

TEST(KovraCondition, CutPhotosAreDamagedAndWholeOnesGood) {
  KOVRA_REQUIRE_CORPUS(corpus);
  const fs::path dir = fs::temp_directory_path() / ("kovra-condition-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // Each photo whole, and each cut in half, in a shuffled order over random bytes, at 4 KiB boundaries.
  std::vector<std::pair<std::string, bool>> items;  // name, whole
  for (const char* name : {"exiforg-canon-ixus.jpg", "exiforg-fujifilm-dx10.jpg", "exiforg-kodak-dc240.jpg",
                           "exiforg-nikon-e950.jpg", "jolla-phone.jpg", "canon-powershot-sx60hs.jpg"})
    for (bool whole : {true, false}) items.push_back({name, whole});
  std::mt19937 rng(7);
  std::shuffle(items.begin(), items.end(), rng);
  items.push_back({"exiforg-kodak-dc240.jpg", true});  // a cut photo is never the last thing on the card
  std::string card;
  std::map<uint64_t, bool> wholeAt;  // start sector -> whole
  auto noise = [&](size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) card.push_back(char(rng()));
  };
  for (const auto& [name, whole] : items) {
    noise(8192 + (4096 - card.size() % 4096) % 4096);
    const std::string photo = test::SlurpFile(corpus / "jpg" / name);
    wholeAt[card.size() / 512] = whole;
    card += whole ? photo : photo.substr(0, photo.size() / 2);
  }
  noise(65536);
  std::ofstream(dir / "card.img", std::ios::binary).write(card.data(), std::streamsize(card.size()));

  const auto scan = RunKovra(dir, "scan lost card.img --formats JPG --save card.kvi");
  ASSERT_EQ(scan.m_nExit, 0) << scan.m_strErr;
  EXPECT_NE(scan.m_strOut.find("6 of 13 files are damaged"), std::string::npos) << scan.m_strOut;

  const auto show = RunKovra(dir, "show card.kvi --json");
  ASSERT_EQ(show.m_nExit, 0) << show.m_strErr;
  const nlohmann::json doc = nlohmann::json::parse(show.m_strOut);
  EXPECT_EQ(doc["damaged"], 6);
  size_t seen = 0;
  for (const auto& file : doc["tree"]["children"][0]["children"][0]["children"]) {
    const uint64_t start = file["start"];
    ASSERT_TRUE(wholeAt.count(start)) << file;
    EXPECT_EQ(file["condition"], wholeAt[start] ? "good" : "damaged") << file;
    ++seen;
  }
  EXPECT_EQ(seen, items.size());

  // Only the good ones are recovered, only the damaged ones listed.
  const auto recover = RunKovra(dir, "recover card.kvi --out good --condition good");
  ASSERT_EQ(recover.m_nExit, 0) << recover.m_strErr;
  size_t recovered = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "good")) recovered += entry.is_regular_file();
  EXPECT_EQ(recovered, 7u);
  const auto damaged = RunKovra(dir, "show card.kvi --list --condition damaged");
  EXPECT_EQ(damaged.m_nExit, 0);
  EXPECT_NE(damaged.m_strOut.find("6 files"), std::string::npos) << damaged.m_strOut;
  EXPECT_EQ(damaged.m_strOut.find("carved    good "), std::string::npos) << damaged.m_strOut;
  EXPECT_EQ(RunKovra(dir, "show card.kvi --condition fine").m_nExit, 2);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kovra
