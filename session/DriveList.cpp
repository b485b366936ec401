/*
 * Turns what discovery reports into drive-list entries and formats their texts. ListDrives joins
 * the logical list with the physical one, and the entries later tell OpenChosenDrive what to open.
 * ListPhysicalDrives is ReadPhysicalDrives plus the update of the global list, so a listing thread
 * must call the latter.
 */
#include "session/DriveList.h"

#include <cstdio>

#include "core/bytes/Utf16.h"

namespace kovra {

std::vector<DriveListEntry> g_PhysicalDrives;

namespace {

constexpr char16_t kLocalDisk[] = u"Local Disk";

bool IsTrimmed(char16_t c) { return c == u'2' || c == u'0' || c == u'&' || c == u'.' || c == u'_'; }

// A digit counts its value, a letter counts 10 for 'a' and one more for each following letter (either
// case, up to 35 for 'z'), anything else 0.
uint32_t CharValue(char16_t c) {
  // Values above 15 are possible, and NormalizeSerialNumber reduces them when it joins two
  // characters into a byte.
  if (c >= u'0' && c <= u'9') return uint32_t(c - u'0');
  if (c >= u'a' && c <= u'z') return uint32_t(c - u'a') + 10;
  if (c >= u'A' && c <= u'Z') return uint32_t(c - u'A') + 10;
  return 0;
}

}  // namespace

// "41203142" becomes "20414231" by the swap and "414231" by the trim, which decodes to 41, 42, 31
// hex: "AB1".
std::u16string NormalizeSerialNumber(std::u16string_view text) {
  std::u16string swapped(text);
  // An incomplete group at the end keeps its order.
  for (size_t i = 0; i + 4 <= swapped.size(); i += 4) {
    std::swap(swapped[i], swapped[i + 2]);
    std::swap(swapped[i + 1], swapped[i + 3]);
  }
  size_t first = 0;
  size_t last = swapped.size();
  while (first < last && IsTrimmed(swapped[first])) ++first;
  while (last > first && IsTrimmed(swapped[last - 1])) --last;

  std::u16string result;
  // Pairs are counted from the first character left after trimming, so the trim must come before
  // the decoding.
  for (size_t i = first; i + 2 <= last; i += 2) {
    // The cast and the remainder keep four bits of each character, so letters past 'f' wrap
    // instead of failing: "zz" gives 48 + 3 = 51, the digit '3'.
    const uint8_t byte = uint8_t(uint8_t(CharValue(swapped[i]) * 16) + CharValue(swapped[i + 1]) % 16);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z')) result.push_back(char16_t(byte));
  }
  return result;
}

std::u16string DriveRowName(const DriveListEntry& entry) {
  if (entry.m_nKind != 0) return entry.m_strCaption;
  return entry.m_strVolumeName + u" - " + entry.m_strCaption;
}

std::string FormatDriveSize(uint64_t bytes) {
  // The unit is 2^30 bytes, so a drive of 1000204886016 bytes shows as "931.51 GB". The factor is
  // exact in single precision; the conversion of a large byte count may round.
  const float gigabytes = float(bytes) * (1.0f / 1073741824.0f);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f GB", double(gigabytes));
  return text;
}

std::vector<DriveListEntry> ListLogicalDrives(IDriveDiscovery& discovery) {
  std::vector<DriveListEntry> entries;
  for (const DiscoveredVolume& volume : discovery.LogicalDrives()) {
    // Removable media are left out here but not in ReadPhysicalDrives, so they are offered only as
    // whole drives.
    if (volume.m_nType == DriveType::Removable || volume.m_nType == DriveType::Optical) continue;
    if (volume.m_nSize == 0) continue;
    DriveListEntry entry;
    entry.m_strCaption = Utf8ToUtf16(volume.m_strDeviceNode);
    entry.m_nSize = volume.m_nSize;
    entry.m_strDeviceId = Utf8ToUtf16(volume.m_strDeviceNode);
    entry.m_strVolumeName = volume.m_facts.m_strLabel.empty() ? std::u16string(kLocalDisk)
                                                              : Utf8ToUtf16(volume.m_facts.m_strLabel);
    entry.m_strFileSystem = Utf8ToUtf16(volume.m_facts.m_strFileSystem);
    // An entry has no flag for a missing serial; 0 stands for it.
    entry.m_nVolumeSerial = volume.m_facts.m_bHasSerial ? volume.m_facts.m_nVolumeSerial : 0;
    entry.m_nKind = 0;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<DriveListEntry> ListPhysicalDrives(IDriveDiscovery& discovery) {
  std::vector<DriveListEntry> entries = ReadPhysicalDrives(discovery);
  // The global gets its own copy, so changes the caller makes to the returned list do not reach
  // it.
  g_PhysicalDrives = entries;
  return entries;
}

std::vector<DriveListEntry> ReadPhysicalDrives(IDriveDiscovery& discovery) {
  std::vector<DriveListEntry> entries;
  for (const DiscoveredDisk& disk : discovery.PhysicalDrives()) {
    if (disk.m_nType == DriveType::Optical) continue;
    if (disk.m_nBytesPerSector == 0 || disk.m_nSize == 0) continue;
    DriveListEntry entry;
    entry.m_strCaption = Utf8ToUtf16(disk.m_strCaption);
    entry.m_nSize = disk.m_nSize;
    entry.m_strDeviceId = Utf8ToUtf16(disk.m_strDeviceNode);
    entry.m_strSerialNumber = Utf8ToUtf16(disk.m_strSerial);
    entry.m_nBytesPerSector = disk.m_nBytesPerSector;
    entry.m_nKind = 1;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<DriveListEntry> ListDrives(IDriveDiscovery& discovery, RecoveryMethod method) {
  std::vector<DriveListEntry> entries = ListLogicalDrives(discovery);
  // For any other method the physical drives are not even queried, which leaves the global list as
  // it was.
  if (method == RecoveryMethod::Lost) {
    std::vector<DriveListEntry> physical = ListPhysicalDrives(discovery);
    entries.insert(entries.end(), physical.begin(), physical.end());
  }
  return entries;
}

}  // namespace kovra
