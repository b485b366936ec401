// kovra drives [--json] [--method lost|deleted]     what the drive page lists
// kovra drives --image IMAGE [--json]                 the partitions of a disk image (or of a disk)
// and OpenScanSource, which the scan commands use to open what the user named.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "platform/DriveDiscovery.h"
#include "session/DriveList.h"
#include "session/DriveOpen.h"
#include "session/PartitionTable.h"

namespace kovra::cli {
namespace {

struct DrivesOptions {
  bool m_bJson = false;
  std::string m_strMethod = "lost";
  std::string m_strImage;
};

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

std::string VolumeSerialText(uint32_t serial) {
  char text[16];
  // The serial 0x1234ABCD becomes "1234-ABCD", nine characters and the terminator in a buffer of
  // 16.
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

// What `kovra scan` takes to read this drive: a physical disk's number, else the device path.
std::string ScanSourceOf(const DriveListEntry& e, const std::vector<std::string>& numbered) {
  const std::string device = U8(e.m_strDeviceId);
  // The index in `numbered` is the number printed: a disk found at index 2 gives "2". A row with a
  // partition number keeps its device path, since an index names a whole disk, and so does a disk
  // that `numbered` lacks. With the empty default of EntryJson the result is the device path too.
  if (e.m_nKind && !e.m_nPartitionNumber)
    for (size_t i = 0; i < numbered.size(); ++i)
      if (numbered[i] == device) return std::to_string(i);
  return device;
}

nlohmann::json EntryJson(const DriveListEntry& e, const std::vector<std::string>& numbered = {}) {
  nlohmann::json j;
  j["name"] = U8(DriveRowName(e));
  j["source"] = ScanSourceOf(e, numbered);
  j["kind"] = e.m_nKind ? "physical" : "volume";
  j["caption"] = U8(e.m_strCaption);
  j["device"] = U8(e.m_strDeviceId);
  j["size"] = e.m_nSize;
  j["sizeText"] = FormatDriveSize(e.m_nSize);
  // The keys differ by kind, so a reader of the JSON has to look at "kind" before asking for
  // "serialNumber" or "fileSystem". "partition" and "startByte" are present just for rows with a
  // non-zero partition number.
  if (e.m_nKind) {
    j["serialNumber"] = U8(e.m_strSerialNumber);
    j["bytesPerSector"] = e.m_nBytesPerSector;
  } else {
    j["volumeName"] = U8(e.m_strVolumeName);
    j["fileSystem"] = U8(e.m_strFileSystem);
    j["volumeSerial"] = e.m_nVolumeSerial;
    j["volumeSerialText"] = VolumeSerialText(e.m_nVolumeSerial);
  }
  if (e.m_nPartitionNumber) {
    j["partition"] = e.m_nPartitionNumber;
    j["startByte"] = e.m_nStartByte;
  }
  return j;
}

void PrintRow(const std::string& source, const std::string& first, const std::string& fs, const std::string& size,
              const std::string& device) {
  // The widths pad but do not cut, so a long name pushes the later columns to the right and loses
  // no text.
  std::printf("  %-6s %-40s %-12s %12s  %s\n", source.c_str(), first.c_str(), fs.c_str(), size.c_str(),
              device.c_str());
}

int ListSystemDrives(const DrivesOptions& options) {
  RecoveryMethod method;
  // AddDrivesCommand already limits --method to these two words; the chain also makes sure that
  // `method` has a value on the path that goes on.
  if (options.m_strMethod == "lost") method = RecoveryMethod::Lost;
  else if (options.m_strMethod == "deleted") method = RecoveryMethod::Deleted;
  else {
    PrintError("--method must be lost or deleted.");
    return kExitUsage;
  }
  auto discovery = platform::CreateSystemDriveDiscovery();
  const std::vector<DriveListEntry> entries = ListDrives(*discovery, method);
  const std::vector<std::string> numbered = platform::PhysicalDrivePaths();
  // Comes before the test for an empty list, so that a system without drives prints [] as JSON and
  // not a sentence.
  if (options.m_bJson) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries) list.push_back(EntryJson(e, numbered));
    std::cout << list.dump(2) << std::endl;
    return kExitOk;
  }
  if (entries.empty()) {
    std::cout << "No drives found." << std::endl;
    return kExitOk;
  }
  // The page's groups, in list order.
  int group = -1;
  for (const auto& e : entries) {
    // The start value -1 makes the first entry print its heading. The entries must come grouped by
    // kind, because a heading is repeated whenever the kind changes.
    if (int(e.m_nKind) != group) {
      group = int(e.m_nKind);
      std::printf("%s\n", group ? "Physical Drives" : "Logical Drives");
      PrintRow(group ? "Number" : "", "Disk Name", "File System", "Size", "Device");
    }
    const std::string source = ScanSourceOf(e, numbered);
    // Where the source is the device path itself, the first column stays blank, as the path
    // already stands in the last one.
    PrintRow(source == U8(e.m_strDeviceId) ? "" : source, U8(DriveRowName(e)), U8(e.m_strFileSystem),
             FormatDriveSize(e.m_nSize), U8(e.m_strDeviceId));
  }
  std::cout << "\nkovra scan lost takes a Number or a Device as its source; kovra scan deleted reads a volume: a "
               "logical drive's Device, or a physical drive with --partition N."
            << std::endl;
  return kExitOk;
}

// Opens the whole medium `name` (an image, or a disk by its device path) and reads its partition table.
int ReadTableOf(const std::u16string& name, PartitionTable& table) {
  // Opened through SourceOpener, so a rescue map given on the command line also covers the sectors
  // of the table. The drive object lives just for this call; the caller gets the table and opens
  // the source again to scan it.
  NIMB_CDiskDrive medium(SourceOpener());
  if (!medium.OpenDevice(name)) {
    PrintError(medium.m_strLastError);
    return kExitSource;
  }
  table = ReadPartitionTable(medium);
  return kExitOk;
}

int ListImagePartitions(const DrivesOptions& options) {
  const std::u16string name = SourceName(options.m_strImage);
  PartitionTable table;
  if (int rc = ReadTableOf(name, table); rc != kExitOk) return rc;
  // Problems go to stderr to keep the JSON on stdout parseable; the JSON carries them as well,
  // under "problems".
  for (const std::string& problem : table.m_problems) std::cerr << "kovra: " << problem << std::endl;
  auto discovery = platform::CreateSystemDriveDiscovery();
  const std::vector<DriveListEntry> entries = ListPartitionVolumes(table, U8(name), &discovery->Prober());
  const char* scheme = table.m_nScheme == PartitionScheme::Gpt   ? "GPT"
                       : table.m_nScheme == PartitionScheme::Mbr ? "MBR"
                                                                 : "none";
  if (options.m_bJson) {
    nlohmann::json j;
    j["scheme"] = scheme;
    j["sectorSize"] = table.m_nSectorSize;
    j["partitions"] = nlohmann::json::array();
    for (const auto& e : entries) {
      nlohmann::json row = EntryJson(e);
      // A partition that starts at byte 1048576 on 512-byte sectors gets startSector 2048; the
      // byte offset stays in "startByte".
      row["startSector"] = e.m_nStartByte / table.m_nSectorSize;
      j["partitions"].push_back(row);
    }
    j["problems"] = table.m_problems;
    std::cout << j.dump(2) << std::endl;
    return kExitOk;
  }
  // A medium without a partition table is a valid answer and not an error, so the exit code is
  // kExitOk here as in the JSON branch, where the scheme reads "none".
  if (table.m_nScheme == PartitionScheme::None) {
    std::cout << options.m_strImage << " holds no partition table; scan it whole." << std::endl;
    return kExitOk;
  }
  std::printf("%s partition table, %u-byte sectors\n", scheme, table.m_nSectorSize);
  std::printf("  %3s %-40s %-12s %12s %14s\n", "#", "Disk Name", "File System", "Size", "Start sector");
  for (const auto& e : entries)
    std::printf("  %3u %-40s %-12s %12s %14llu\n", e.m_nPartitionNumber, U8(DriveRowName(e)).c_str(),
                U8(e.m_strFileSystem).c_str(), FormatDriveSize(e.m_nSize).c_str(),
                (unsigned long long)(e.m_nStartByte / table.m_nSectorSize));
  return kExitOk;
}

// A device path given through a symbolic link (/dev/disk/by-id/...) names the node the listing shows.
std::u16string CanonicalDeviceName(const std::u16string& name) {
  const std::string path = U8(name);
  // Links are followed just below /dev/; an image reached through a link keeps the name the user
  // gave. When a path cannot be resolved the name also stays, and the later open reports the
  // failure.
  if (path.rfind("/dev/", 0) != 0) return name;
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(path, ec);
  return ec ? name : Utf8ToUtf16(real.string());
}

}  // namespace

// Tries three routes in order: a numbered partition of the medium, a row of the system's listing,
// and the plain name. A failure in the first two returns at once and does not fall through to the
// next, so a listed drive that cannot be opened is not retried without its identity.
int OpenScanSource(const std::string& source, uint32_t partition, RecoveryMethod method,
                   std::unique_ptr<NIMB_CDiskDrive>& drive) {
  const std::u16string name = CanonicalDeviceName(SourceName(source));
  std::string error;
  if (partition != 0) {
    PartitionTable table;
    if (int rc = ReadTableOf(name, table); rc != kExitOk) return rc;
    const PartitionEntry* entry = table.Find(partition);
    if (!entry) {
      std::string numbers;
      // With partitions 1, 2 and 5, asking card.img for 3 prints "card.img has no partition 3; its
      // partitions are 1, 2, 5."
      for (const auto& e : table.m_entries) numbers += (numbers.empty() ? "" : ", ") + std::to_string(e.m_nNumber);
      PrintError(table.m_nScheme == PartitionScheme::None
                     ? source + " holds no partition table."
                     : source + " has no partition " + std::to_string(partition) +
                           (numbers.empty() ? "." : "; its partitions are " + numbers + "."));
      return kExitUsage;
    }
    // The copy keeps the table's scheme and sector size but just the chosen entry, so the listing
    // describes that partition alone and front() is the one asked for.
    PartitionTable one = table;
    one.m_entries = {*entry};
    auto discovery = platform::CreateSystemDriveDiscovery();
    const DriveListEntry chosen = ListPartitionVolumes(one, U8(name), &discovery->Prober()).front();
    if (!OpenChosenDrive(chosen, method, SourceOpener(), drive, error)) {
      PrintError(error);
      return kExitSource;
    }
    return kExitOk;
  }

  // A drive or volume of the system's listing is opened as the drive page opens it, with its identity.
  if (U8(name).rfind("/dev/", 0) == 0) {
    // A disk that holds a file system without partitions is listed twice: as a volume for Deleted
    // Recovery and as a physical drive for Lost Recovery.
    auto discovery = platform::CreateSystemDriveDiscovery();
    // The Lost listing is used for Deleted Recovery too, as it holds both volumes and physical
    // drives; the loop below then picks between them.
    const std::vector<DriveListEntry> listed = ListDrives(*discovery, RecoveryMethod::Lost);
    const uint32_t preferredKind = method == RecoveryMethod::Lost ? 1 : 0;
    const DriveListEntry* match = nullptr;
    for (const DriveListEntry& entry : listed)
      if (entry.m_strDeviceId == name && (!match || entry.m_nKind == preferredKind)) match = &entry;
    if (match) {
      if (!OpenChosenDrive(*match, method, SourceOpener(), drive, error)) {
        PrintError(error);
        return kExitSource;
      }
      return kExitOk;
    }
  }

  // Reached by images, by device numbers and letters, and by /dev/ paths that the listing does not
  // hold.
  auto opened = std::make_unique<NIMB_CDiskDrive>(SourceOpener());
  if (!opened->OpenDevice(name)) {
    PrintError(opened->m_strLastError);
    return kExitSource;
  }
  opened->m_nRecoveryMethod = method == RecoveryMethod::Lost ? 1 : 0;
  opened->m_nDriveKind = opened->m_nOpenKind == 2 ? 0 : 1;
  // Handed over last, so a failed open above leaves the caller's pointer as it was.
  drive = std::move(opened);
  return kExitOk;
}

void AddDrivesCommand(CLI::App& app) {
  // CLI11 keeps references to these fields and fills them at parse time, after this function has
  // returned. The callback's copy of the pointer keeps them alive until then.
  auto options = std::make_shared<DrivesOptions>();
  CLI::App* cmd = app.add_subcommand("drives", "List the drives and volumes that can be scanned, or the "
                                               "partitions of a disk image");
  cmd->add_flag("--json", options->m_bJson, "Print the list as JSON");
  cmd->add_option("--method", options->m_strMethod,
                  "lost: volumes and physical drives (default); deleted: volumes only")
      ->check(CLI::IsMember({"lost", "deleted"}));
  cmd->add_option("--image", options->m_strImage, "List the partitions of this disk image or disk");
  cmd->callback([options] {
    // With --image the value of --method has no effect, though it must still be one of the two
    // words.
    SetExitCode(options->m_strImage.empty() ? ListSystemDrives(*options) : ListImagePartitions(*options));
  });
}

}  // namespace kovra::cli
