// The built `kovra` program on a small generated card image: what it finds, the bytes it recovers, the
// saved scan shown and recovered again, and its exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "tests/support/KovraProcess.h"

namespace {

namespace fs = std::filesystem;

using Result = kovra::test::KovraResult;
using kovra::test::SlurpFile;
const auto& Slurp = SlurpFile;

// The card image is made once for the whole suite and every test works in the same s_dir. A test
// must therefore use output names of its own, and must put card.img back if it moves it, or the
// tests after it fail.
class KovraEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("kovra-cli-" + std::to_string(::getpid()));
    fs::remove_all(s_dir);
    fs::create_directories(s_dir);
    // 400 sectors of random bytes with a zero area and two small JPEGs (at sectors 10 and 100).
    std::vector<uint8_t> image(400 * 512);
    // The fixed seed gives the same bytes on every run, so the sector numbers and file counts the
    // tests expect stay valid.
    std::mt19937 rng(11);
    for (auto& b : image) b = uint8_t(rng());
    std::fill(image.begin() + 300 * 512, image.begin() + 340 * 512, 0);
    // MiniJpeg adds 26 bytes to the data: 4 + 16 + 2 + 2 before it and 2 after. The photos are
    // thus 2026 and 5026 bytes long and fill sectors 10 to 13 and 100 to 109, which is where the
    // sizes in the tests come from.
    s_jpegs = {MiniJpeg(2000), MiniJpeg(5000)};
    std::copy(s_jpegs[0].begin(), s_jpegs[0].end(), image.begin() + 10 * 512);
    std::copy(s_jpegs[1].begin(), s_jpegs[1].end(), image.begin() + 100 * 512);
    std::ofstream(s_dir / "card.img", std::ios::binary).write((const char*)image.data(), std::streamsize(image.size()));
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  // A minimal JFIF: SOI, APP0, SOS, entropy data, EOI.
  static std::string MiniJpeg(size_t dataBytes) {
    // The explicit lengths 16 and 2 are needed because both literals begin with a zero byte;
    // without them std::string would stop there and be empty. The 16 bytes are the whole APP0
    // segment after its marker, and agree with the length 00 10 it starts with.
    std::string j = "\xFF\xD8\xFF\xE0" + std::string("\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 16) +
                    "\xFF\xDA" + std::string("\x00\x02", 2);
    // The data runs through 0x11 to 0x17 and never holds 0xFF, so no marker can appear before the
    // end marker and the end of the photo is unambiguous.
    for (size_t i = 0; i < dataBytes; ++i) j.push_back(char(0x11 + i % 7));
    return j + "\xFF\xD9";
  }

  // Runs the program on s_dir, which is why the tests name their files by relative paths. The env
  // argument is a NAME=value setting, used here to switch on the interruption hook.
  static Result Run(const std::string& args, const std::string& env = {}) {
    return kovra::test::RunKovra(s_dir, args, 0, env);
  }

  // The recovered file is the photo, byte for byte (a JPEG ends with its end marker).
  static void ExpectPhoto(const fs::path& file, const std::string& photo) {
    // A failed ASSERT leaves only this helper, not the test that called it. It keeps a missing
    // file from being read and compared as well.
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(Slurp(file), photo);
  }

  static fs::path s_dir;
  static std::vector<std::string> s_jpegs;
};

fs::path KovraEndToEnd::s_dir;
std::vector<std::string> KovraEndToEnd::s_jpegs;

TEST_F(KovraEndToEnd, ScanSaveShowRecoverRoundTrip) {
  // One command scans, lists, saves and recovers, so the saved scan checked below comes from the
  // same run as the recovered files.
  Result scan = Run("scan lost card.img --formats JPG --save scan.kvi --recover found --list");
  ASSERT_EQ(scan.m_nExit, 0) << scan.m_strErr;
  // The columns are first sector, size in bytes, state and path: the photo at sector 10 has 2000 +
  // 26 = 2026 bytes. The exact spaces are part of the check, so a change of column width fails
  // here.
  EXPECT_NE(scan.m_strOut.find("          10            2026  damaged             FileType/jpeg/file0.jpeg"), std::string::npos)
      << scan.m_strOut;
  EXPECT_NE(scan.m_strOut.find("         100            5026  damaged             FileType/jpeg/file1.jpeg"), std::string::npos);
  EXPECT_NE(scan.m_strErr.find("Scan info saved successfully."), std::string::npos);
  ExpectPhoto(s_dir / "found/FileType/jpeg/file0.jpeg", s_jpegs[0]);
  ExpectPhoto(s_dir / "found/FileType/jpeg/file1.jpeg", s_jpegs[1]);

  Result show = Run("show scan.kvi --list");
  ASSERT_EQ(show.m_nExit, 0) << show.m_strErr;
  EXPECT_NE(show.m_strOut.find((s_dir / "card.img").string()), std::string::npos);  // the whole path survives
  EXPECT_NE(show.m_strOut.find("carved    damaged             FileType/jpeg/file1.jpeg"), std::string::npos) << show.m_strOut;

  Result json = Run("show scan.kvi --json");
  ASSERT_EQ(json.m_nExit, 0);
  const nlohmann::json doc = nlohmann::json::parse(json.m_strOut);
  EXPECT_EQ(doc["files"], 2);
  // The steps down the tree are FileType, then jpeg, then its second file, so this also relies on
  // the files being listed in the order of their sectors.
  const auto& file1 = doc["tree"]["children"][0]["children"][0]["children"][1];
  EXPECT_EQ(file1["path"], "FileType/jpeg/file1.jpeg");
  EXPECT_EQ(file1["start"], 100);
  EXPECT_EQ(file1["size"], 5026);

  // Only the items a pattern selects, into a fresh folder, the folders on the way recreated.
  Result some = Run("recover scan.kvi --out again 'file1.*'");
  ASSERT_EQ(some.m_nExit, 0) << some.m_strErr;
  ExpectPhoto(s_dir / "again/FileType/jpeg/file1.jpeg", s_jpegs[1]);
  // The pattern holds no folder and still selects file1 two folders down. Its quotes keep the
  // shell from expanding the star before the program sees it.
  EXPECT_FALSE(fs::exists(s_dir / "again/FileType/jpeg/file0.jpeg"));
  // Again into the same folder: the existing "FileType" folder makes "183FileType".
  ASSERT_EQ(Run("recover scan.kvi --out again").m_nExit, 0);
  ExpectPhoto(s_dir / "again/183FileType/jpeg/file0.jpeg", s_jpegs[0]);

  Result nothing = Run("recover scan.kvi --out none 'FileType/png/*'");
  // A pattern that selects nothing ends with 1, unlike a wrong command line, which ends with 2.
  EXPECT_EQ(nothing.m_nExit, 1);
  EXPECT_NE(nothing.m_strErr.find("no item"), std::string::npos);
  // The message also lists folders that do exist. The newline and two spaces require the folder on
  // an indented line of its own, not just somewhere in the text.
  EXPECT_NE(nothing.m_strErr.find("\n  FileType/jpeg/"), std::string::npos) << nothing.m_strErr;
  // Any case, without the top folder.
  ASSERT_EQ(Run("recover scan.kvi --out upper 'JPEG/FILE1.*'").m_nExit, 0);
  ExpectPhoto(s_dir / "upper/FileType/jpeg/file1.jpeg", s_jpegs[1]);
  // The scan command without its method.
  Result bare = Run("scan card.img");
  EXPECT_EQ(bare.m_nExit, 2);
  EXPECT_NE(bare.m_strErr.find("kovra scan lost SOURCE"), std::string::npos) << bare.m_strErr;
  EXPECT_NE(bare.m_strErr.find("kovra scan deleted SOURCE"), std::string::npos);
}

// A small FAT volume made with the real tools: a photo in DCIM, a text file, a deleted photo.
TEST_F(KovraEndToEnd, SummaryListingAndFiltersOnADeletedScan) {
  if (std::system("command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null") != 0)
    GTEST_SKIP() << "dosfstools or mtools not installed; skipping";
  const fs::path dir = s_dir / "fat";
  fs::create_directories(dir);
  std::ofstream(dir / "photo.jpg", std::ios::binary) << s_jpegs[0];
  std::ofstream(dir / "notes.txt") << "notes\n";
  // mcopy -m carries over the time set by touch; without it the volume would record the time of
  // the copy. The seconds are even because FAT stores them in steps of two, so 56 survives
  // exactly. mdel only marks the directory entry as deleted and overwrites the first letter of its
  // name, which leaves old.jpg to be found as a deleted file without its "o".
  const std::string make =
      "cd '" + dir.string() + "' && mkfs.fat -C vol.img 4096 >/dev/null && touch -d '2019-05-04 12:34:56' photo.jpg "
      "&& mmd -i vol.img ::/DCIM && mcopy -m -i vol.img photo.jpg ::/DCIM/IMG_0001.JPG && "
      "mcopy -m -i vol.img notes.txt ::/ && mcopy -i vol.img photo.jpg ::/old.jpg && mdel -i vol.img ::/old.jpg";
  ASSERT_EQ(std::system(make.c_str()), 0);

  // By default a summary per folder; --list gives every item in the volume's order.
  const Result summary = Run("scan deleted fat/vol.img --save fat/vol.kvi");
  ASSERT_EQ(summary.m_nExit, 0) << summary.m_strErr;
  EXPECT_NE(summary.m_strOut.find("Files     Deleted"), std::string::npos) << summary.m_strOut;
  // One file, none deleted, and 2026 / 1024 = 1.98, shown as 2.0 KB.
  EXPECT_NE(summary.m_strOut.find("         1           0      2.0 KB  Data/DCIM/"), std::string::npos) << summary.m_strOut;
  EXPECT_EQ(summary.m_strOut.find("IMG_0001"), std::string::npos);
  EXPECT_NE(summary.m_strErr.find("--list"), std::string::npos);
  // The progress counts the files found.
  const Result progress = Run("scan deleted fat/vol.img --progress=json");
  // The three are the photo, the text file and the deleted photo; the folder DCIM is not counted.
  EXPECT_NE(progress.m_strErr.find("\"found\":3,\"finished\":true"), std::string::npos) << progress.m_strErr;
  const Result list = Run("show fat/vol.kvi --list");
  const size_t photo = list.m_strOut.find("Data/DCIM/IMG_0001.JPG");
  const size_t notes = list.m_strOut.find("Data/notes.txt");
  // The search leaves out the first letter, which deletion destroyed, so it does not depend on the
  // character shown in its place.
  const size_t old = list.m_strOut.find("ld.jpg");
  ASSERT_NE(old, std::string::npos) << list.m_strOut;
  // npos is the largest size_t, and old is known not to be npos. The ordering therefore also
  // proves that the other two names were found.
  EXPECT_TRUE(photo < notes && notes < old) << list.m_strOut;

  struct Case {
    std::string m_strFilter;
    std::vector<std::string> m_files;  // written, below the output's Data folder
  };
  // The order matters: case number 1 writes to fat/out1, and the check of the modification time
  // after the loop reads the photo there. Add new cases at the end.
  const std::vector<Case> cases = {
      {"--state deleted", {"Xld.jpg"}},
      {"--state existing --formats jpeg", {"DCIM/IMG_0001.JPG"}},
      {"--formats TXT", {"notes.txt"}},
      {"--formats images", {"DCIM/IMG_0001.JPG", "Xld.jpg"}},
      {"--formats jpg 'DCIM/**'", {"DCIM/IMG_0001.JPG"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_strFilter);
    const std::string out = "fat/out" + std::to_string(n++);
    const Result r = Run("recover fat/vol.kvi --out " + out + " " + c.m_strFilter);
    ASSERT_EQ(r.m_nExit, 0) << r.m_strErr;
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(s_dir / out / "Data"))
      if (e.is_regular_file()) written.push_back(fs::relative(e.path(), s_dir / out / "Data").string());
    // Directory iteration has no defined order, while the expected lists are sorted.
    std::sort(written.begin(), written.end());
    for (std::string& w : written)
      if (w.size() == 7 && w.substr(1) == "ld.jpg") w = "Xld.jpg";  // the deleted name's first letter is lost
    EXPECT_EQ(written, c.m_files);
    if (c.m_strFilter.find('\'') != std::string::npos) continue;  // show takes no pattern
    // The same filter given to show must keep as many files as recover wrote, so the two commands
    // cannot drift apart.
    const Result shown = Run("show fat/vol.kvi --json " + c.m_strFilter);
    EXPECT_EQ(nlohmann::json::parse(shown.m_strOut)["files"], c.m_files.size()) << shown.m_strErr;
  }
  // The recovered photo has the modification time the volume recorded for it, to FAT's 2 s.
  struct stat st {};
  ASSERT_EQ(::stat((s_dir / "fat/out1/Data/DCIM/IMG_0001.JPG").c_str(), &st), 0);
  std::tm day{};
  // FAT records local time without a zone, and touch read its date as local time too, so the
  // comparison has to be made in local time. In UTC it would depend on the zone of the machine.
  localtime_r(&st.st_mtime, &day);
  EXPECT_EQ(std::vector<int>({day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, day.tm_hour, day.tm_min, day.tm_sec}),
            std::vector<int>({2019, 5, 4, 12, 34, 56}));
  // show lists it with that time, and JSON gives the first sector of its data.
  const Result listed = Run("show fat/vol.kvi --list");
  EXPECT_NE(listed.m_strOut.find("2019-05-04 12:34:56"), std::string::npos) << listed.m_strOut;
  const nlohmann::json tree = nlohmann::json::parse(Run("show fat/vol.kvi --json").m_strOut)["tree"];
  const nlohmann::json& entry = tree["children"][0]["children"][0]["children"][0];
  // The path through the tree is Data, DCIM, photo. The assertion stops the test if the order
  // changes, so that the time and sector below are not checked on another entry.
  ASSERT_EQ(entry["name"], "IMG_0001.JPG") << entry.dump();
  EXPECT_EQ(entry["modified"], "2019-05-04T12:34:56");
  EXPECT_GT(entry["data_sector"].get<uint64_t>(), 0u);

  // --state means nothing to a carved scan; a filter that keeps nothing writes nothing.
  ASSERT_EQ(Run("scan lost card.img --formats jpeg --save carved.kvi").m_nExit, 0);
  const Result state = Run("recover carved.kvi --out fat/none --state deleted");
  EXPECT_EQ(state.m_nExit, 2);
  EXPECT_NE(state.m_strErr.find("Deleted Recovery scan"), std::string::npos) << state.m_strErr;
  // The refused run must not leave even an empty output folder behind.
  EXPECT_FALSE(fs::exists(s_dir / "fat/none"));
  const Result png = Run("recover carved.kvi --out fat/none --formats png");
  EXPECT_EQ(png.m_nExit, 1);
  EXPECT_NE(png.m_strErr.find("no file"), std::string::npos) << png.m_strErr;
  ASSERT_EQ(Run("recover carved.kvi --out fat/carved --formats JPEG").m_nExit, 0);
  ExpectPhoto(s_dir / "fat/carved/FileType/jpeg/file1.jpeg", s_jpegs[1]);
}

TEST_F(KovraEndToEnd, ScanJsonHoldsTheWholeTree) {
  Result scan = Run("scan lost card.img --formats jpg --json");
  ASSERT_EQ(scan.m_nExit, 0) << scan.m_strErr;
  const nlohmann::json doc = nlohmann::json::parse(scan.m_strOut);
  EXPECT_EQ(doc["files"], 2);
  EXPECT_EQ(doc["tree"]["name"], "Root");
  const auto& group = doc["tree"]["children"][0]["children"][0];
  EXPECT_EQ(group["name"], "jpeg");
  // The start is counted in sectors, not bytes: the first photo was put at byte 10 * 512 of the
  // image.
  EXPECT_EQ(group["children"][0]["start"], 10);
  EXPECT_EQ(group["children"][0]["state"], "carved");
}

TEST_F(KovraEndToEnd, ExitCodesForMissingSourcesDamagedFilesAndUsage) {
  Result missing = Run("scan lost no-such.img");
  // Exit code 3 is kept for a source that cannot be found; damaged scan files, wrong media and
  // usage errors have codes of their own below.
  EXPECT_EQ(missing.m_nExit, 3);
  EXPECT_NE(missing.m_strErr.find("no-such.img"), std::string::npos) << missing.m_strErr;

  ASSERT_EQ(Run("scan lost card.img --formats JPG --save moved.kvi").m_nExit, 0);
  fs::copy_file(s_dir / "card.img", s_dir / "card-copy.img", fs::copy_options::overwrite_existing);
  // The saved scan remembers the path of its source, so moving the image makes that source missing
  // while card-copy.img can still stand in for it through --source.
  fs::rename(s_dir / "card.img", s_dir / "card-away.img");
  Result gone = Run("recover moved.kvi --out o1");
  // The image goes back before anything is checked, since the following lines and the other tests
  // need it whatever the result was.
  fs::rename(s_dir / "card-away.img", s_dir / "card.img");
  EXPECT_EQ(gone.m_nExit, 3);
  EXPECT_NE(gone.m_strErr.find("card.img"), std::string::npos) << gone.m_strErr;
  EXPECT_EQ(Run("recover moved.kvi --out o2 --source card-copy.img").m_nExit, 0);
  ExpectPhoto(s_dir / "o2/FileType/jpeg/file0.jpeg", s_jpegs[0]);

  // Another medium named as the source is refused.
  std::string other = Slurp(s_dir / "card.img");
  // One bit changes in sector 200, which lies in the random bytes between the second photo and the
  // zero area. The size and both photos stay the same, so the refusal must come from comparing
  // contents.
  other[200 * 512] ^= 1;
  std::ofstream(s_dir / "other.img", std::ios::binary) << other;
  Result wrong = Run("recover moved.kvi --out o3 --source other.img");
  EXPECT_EQ(wrong.m_nExit, 1);
  EXPECT_NE(wrong.m_strErr.find("Please connect the appropriate drive"), std::string::npos);
  EXPECT_FALSE(fs::exists(s_dir / "o3/FileType"));

  // A damaged scan-info file.
  const std::string kvi = Slurp(s_dir / "moved.kvi");
  std::ofstream(s_dir / "cut.kvi", std::ios::binary) << kvi.substr(0, kvi.size() / 2);
  for (const char* command : {"show cut.kvi", "recover cut.kvi --out o4"}) {
    Result damaged = Run(command);
    EXPECT_EQ(damaged.m_nExit, 1) << command;
    EXPECT_EQ(damaged.m_strErr, "kovra: cut.kvi: Invalid scan info\n") << command;
  }
  // A missing scan file ends with 1, not with the 3 of a missing source.
  EXPECT_EQ(Run("show absent.kvi").m_nExit, 1);

  EXPECT_EQ(Run("recover moved.kvi").m_nExit, 2);  // --out is required
  EXPECT_EQ(Run("show").m_nExit, 2);
}

TEST_F(KovraEndToEnd, EveryOutputIsCheckedBeforeTheSourceIsRead) {
  std::ofstream(s_dir / "blocker") << "a file where a folder is wanted";
  ASSERT_EQ(Run("scan lost card.img --formats JPG --save taken.kvi").m_nExit, 0);
  // These bytes are compared again after all the refusals, to show that a refused command did not
  // touch the existing file.
  const std::string taken = Slurp(s_dir / "taken.kvi");
  struct Case {
    std::string m_strArgs;
    std::string m_strNamed;   // the path the message must name
    std::string m_strReason;  // and why
  };
  // The blocker is a plain file, so it can neither serve as an output folder nor have one made
  // below it. The case that saves to "taken" expects "taken.kvi" in the message: the extension
  // must be added before the program looks for an existing file, or the overwrite would go
  // unnoticed.
  const std::vector<Case> cases = {
      {"scan lost card.img --recover blocker", "blocker", "not a folder"},
      {"scan lost card.img --recover blocker/sub", "blocker/sub", "cannot create"},
      {"scan lost card.img --save blocker/x.kvi", "blocker", "not a folder"},
      {"scan lost card.img --save taken.kvi", "taken.kvi", "--force"},
      // Deleted Recovery cannot read this image at all: the output is refused first all the same.
      {"scan deleted card.img --save taken", "taken.kvi", "--force"},
      {"recover taken.kvi --out blocker", "blocker", "not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_strArgs);
    const Result r = Run(c.m_strArgs);
    EXPECT_EQ(r.m_nExit, 2) << r.m_strErr;
    EXPECT_NE(r.m_strErr.find(c.m_strNamed), std::string::npos) << r.m_strErr;
    EXPECT_NE(r.m_strErr.find(c.m_strReason), std::string::npos) << r.m_strErr;
    EXPECT_EQ(r.m_strErr.find("Scanning"), std::string::npos) << r.m_strErr;  // nothing was read
    EXPECT_EQ(r.m_strOut, "");
  }
  EXPECT_EQ(Slurp(s_dir / "taken.kvi"), taken);
  if (::geteuid() != 0) {  // permissions do not stop root
    fs::create_directories(s_dir / "locked");
    // Reading and entering stay allowed and only writing is taken away, so the refusal has to come
    // from a test for writing, not from a folder that cannot be opened.
    fs::permissions(s_dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const Result r = Run("scan lost card.img --recover locked");
    fs::permissions(s_dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(r.m_nExit, 2);
    EXPECT_NE(r.m_strErr.find("cannot write into the output folder locked"), std::string::npos) << r.m_strErr;
  }

  // --force replaces, and a missing folder of --save is made.
  ASSERT_EQ(Run("scan lost card.img --formats JPG --save taken.kvi --force").m_nExit, 0);
  ASSERT_EQ(Run("scan lost card.img --formats JPG --save made/on/demand").m_nExit, 0);
  // The last part of the path is the file name, which gets the .kvi extension; made and on are the
  // folders created for it.
  EXPECT_TRUE(fs::is_regular_file(s_dir / "made/on/demand.kvi"));
}

TEST_F(KovraEndToEnd, CtrlCAtAnyMomentKeepsWhatWasFound) {
  struct Case {
    std::string m_strPhase;
    uint64_t m_nSaved;      // files in the saved scan
    bool m_bInterruptedScan;
    std::string m_strSays;  // on stderr
  };
  // The phase names the point at which the test hook interrupts the run. During the scan this is
  // after the first 64 sectors, so only the photo at sector 10 is found and the one at sector 100
  // is not. In the two later phases the scan is already complete: both photos are saved and the
  // file must not be marked as interrupted.
  const std::vector<Case> cases = {
      {"scan", 1, true, "Recovered 1 file"},  // what the scan found is still recovered
      {"save", 2, false, "Recovered 0 files"},  // between the listing and the save: saved, no recovery
      {"recover", 2, false, "recovery interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.m_strPhase);
    const std::string kvi = "ctrl-c-" + c.m_strPhase + ".kvi";
    const Result r = Run("scan lost card.img --formats JPG --save " + kvi + " --recover out-" + c.m_strPhase,
                         "KOVRA_TEST_INTERRUPT=" + c.m_strPhase);
    EXPECT_EQ(r.m_nExit, 4) << r.m_strErr;
    // The text stops at "file" so that it matches both "1 file" and "2 files".
    EXPECT_NE(r.m_strOut.find("Found " + std::to_string(c.m_nSaved) + " file"), std::string::npos) << r.m_strOut;
    EXPECT_NE(r.m_strErr.find(c.m_strSays), std::string::npos) << r.m_strErr;
    const Result shown = Run("show " + kvi + " --json");
    ASSERT_EQ(shown.m_nExit, 0) << shown.m_strErr;
    const nlohmann::json doc = nlohmann::json::parse(shown.m_strOut);
    EXPECT_EQ(doc["files"], c.m_nSaved);
    EXPECT_EQ(doc["interrupted"], c.m_bInterruptedScan);
    if (c.m_bInterruptedScan) {
      EXPECT_EQ(doc["nextSector"], 64);  // after the first chunk
      EXPECT_NE(Run("show " + kvi).m_strOut.find("Interrupted: at sector 64 of 400"), std::string::npos);
    }
  }
  // The save went through a temporary file, and none is left.
  for (const auto& entry : fs::directory_iterator(s_dir))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

  // Recovery of a saved scan, interrupted: what was written stays, the summary is printed.
  const Result again = Run("recover ctrl-c-save.kvi --out out-again", "KOVRA_TEST_INTERRUPT=recover");
  // This uses the scan saved by the "save" case of the loop above, which holds both photos because
  // that interruption came after the scan had ended.
  EXPECT_EQ(again.m_nExit, 4);
  EXPECT_NE(again.m_strErr.find("Recovered "), std::string::npos) << again.m_strErr;
  EXPECT_TRUE(fs::exists(s_dir / "out-again/FileType/jpeg/file0.jpeg"));
}

TEST_F(KovraEndToEnd, AnInterruptedScanGoesOnWhereItStopped) {
  // The uninterrupted scan is the reference: the resumed one must end with the same tree.
  ASSERT_EQ(Run("scan lost card.img --formats JPG --save whole.kvi").m_nExit, 0);
  ASSERT_EQ(Run("scan lost card.img --formats JPG --save part.kvi", "KOVRA_TEST_INTERRUPT=scan").m_nExit, 4);

  // Neither --formats nor --save is given. The formats come from part.kvi, and the finished scan
  // is written back into that same file, as the checks of "interrupted" and "formats" below show.
  const Result resumed = Run("scan lost card.img --resume part.kvi");
  ASSERT_EQ(resumed.m_nExit, 0) << resumed.m_strErr;
  EXPECT_NE(resumed.m_strErr.find("going on from sector 64 of 400"), std::string::npos) << resumed.m_strErr;
  const nlohmann::json whole = nlohmann::json::parse(Run("show whole.kvi --json").m_strOut);
  const nlohmann::json part = nlohmann::json::parse(Run("show part.kvi --json").m_strOut);
  EXPECT_EQ(part["interrupted"], false);
  // Comparing whole trees proves that the resumed scan neither loses the photo found before the
  // stop nor lists it twice, and that the later one gets the same name and number as in a single
  // run.
  EXPECT_EQ(part["tree"], whole["tree"]);
  EXPECT_EQ(part["formats"], "JPG");

  struct Refusal {
    std::string m_strArgs;
    std::string m_strSays;
  };
  ASSERT_EQ(Run("scan lost card.img --formats JPG --save part2.kvi", "KOVRA_TEST_INTERRUPT=scan").m_nExit, 4);
  std::string other = Slurp(s_dir / "card.img");
  // The changed bit is in sector 200, past sector 64 where the scan stopped. The medium must be
  // recognised as different although the difference lies in a part that had not been scanned yet.
  other[200 * 512] ^= 1;
  std::ofstream(s_dir / "another.img", std::ios::binary) << other;
  // All three are refused with 2, as usage errors: a finished scan has nothing to resume, the
  // formats are fixed by the saved scan, and the medium must be the same one.
  for (const Refusal& r : std::vector<Refusal>{
           {"scan lost card.img --resume whole.kvi", "ran to the end"},
           {"scan lost card.img --resume part2.kvi --formats PNG", "leave out --formats"},
           {"scan lost another.img --resume part2.kvi", "is not the medium"},
       }) {
    SCOPED_TRACE(r.m_strArgs);
    const Result result = Run(r.m_strArgs);
    EXPECT_EQ(result.m_nExit, 2);
    EXPECT_NE(result.m_strErr.find(r.m_strSays), std::string::npos) << result.m_strErr;
  }
}

}  // namespace
