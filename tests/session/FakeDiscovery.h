/*
 * Hands out disks, volumes and probe results that a test has put into public members beforehand,
 * so no real device is asked. Prober() returns the member itself, so facts added to m_prober later
 * are still seen, while the two list calls return copies.
 */
#pragma once
// A drive discovery with fixed answers, for the listing rules and the identity checks.
#include <map>
#include <string>
#include <vector>

#include "core/DriveDiscovery.h"

namespace kovra::test {

class FakeProber : public IVolumeProber {
 public:
  VolumeFacts Probe(const std::string& path, uint64_t offset, uint64_t size) override {
    const auto it = m_facts.find(path + "@" + std::to_string(offset));
    // An unknown place gives default facts instead of failing; size plays no part in the lookup.
    return it == m_facts.end() ? VolumeFacts{} : it->second;
  }
  std::map<std::string, VolumeFacts> m_facts;  // "path@offset"
};

class FakeDiscovery : public IDriveDiscovery {
 public:
  std::vector<DiscoveredDisk> PhysicalDrives() override { return m_disks; }
  std::vector<DiscoveredVolume> LogicalDrives() override { return m_volumes; }
  IVolumeProber& Prober() override { return m_prober; }

  std::vector<DiscoveredDisk> m_disks;
  std::vector<DiscoveredVolume> m_volumes;
  FakeProber m_prober;
};

inline VolumeFacts Facts(std::string fs, std::string label, uint32_t serial) {
  VolumeFacts f;
  f.m_bFound = true;
  f.m_strFileSystem = std::move(fs);
  f.m_strLabel = std::move(label);
  f.m_bHasSerial = true;
  f.m_nVolumeSerial = serial;
  return f;
}

}  // namespace kovra::test
