/*
 * Turns a source name into a read-only block device, choosing the reader by what lies at the path.
 * OpenSourceReadOnly sends names that do not start with a slash straight to the platform, and
 * otherwise lets DetectSourceFormat pick between libewf, a joined split set and a plain open.
 * WithRescueMap wraps any such opener so that its devices fail on unreadable ranges.
 */
#include "sources/SourceOpener.h"

#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "sources/EwfImage.h"
#include "sources/SplitImage.h"

namespace kovra::sources {

SourceFormat DetectSourceFormat(const std::string& path) {
  if (LooksLikeEwf(path)) return SourceFormat::Ewf;
  const std::vector<std::string> members = SplitSetMembers(path);
  // A lone member of a damaged set still counts as Split, so that opening refuses it with a reason
  // instead of reading one piece as the whole medium.
  if (members.size() > 1 || !SplitSetDamage(path, members).empty()) return SourceFormat::Split;
  return SourceFormat::Raw;
}

OpenedDevice OpenSourceReadOnly(const std::u16string& name16) {
  const std::string name = Utf16ToUtf8(name16);
  if (name.empty() || name[0] != '/') return platform::OpenDeviceReadOnly(name16);
  switch (DetectSourceFormat(name)) {
    case SourceFormat::Ewf: {
      OpenedDevice opened;
      opened.m_pDevice = OpenEwfImage(name, opened.m_strError);
      if (opened.m_pDevice) opened.m_nKind = DeviceKind::Physical;
      return opened;
    }
    case SourceFormat::Split: {
      const std::vector<std::string> members = SplitSetMembers(name);
      if (const std::string damage = SplitSetDamage(name, members); !damage.empty()) {
        OpenedDevice refused;
        refused.m_strError = "The split image " + name + " cannot be read as one medium: " + damage + ".";
        return refused;
      }
      std::vector<std::unique_ptr<IBlockDevice>> parts;
      for (const std::string& member : members) {
        OpenedDevice part = platform::OpenDeviceReadOnly(Utf8ToUtf16(member));
        // The failing part's own result is handed on; parts opened before it are released with the
        // vector.
        if (!part.m_pDevice) return part;
        parts.push_back(std::move(part.m_pDevice));
      }
      OpenedDevice opened;
      opened.m_pDevice = std::make_unique<CSplitImageDevice>(std::move(parts));
      opened.m_nKind = DeviceKind::Physical;
      return opened;
    }
    case SourceFormat::Raw:
      break;
  }
  return platform::OpenDeviceReadOnly(name16);
}

BlockDeviceOpener DefaultSourceOpener() { return &OpenSourceReadOnly; }

BlockDeviceOpener WithRescueMap(BlockDeviceOpener inner, std::vector<ByteRange> unreadable) {
  // The ranges are copied for each device, so the opener can be called again; they must be sorted
  // and not overlap, as ParseRescueMap returns them.
  return [inner = std::move(inner), unreadable = std::move(unreadable)](const std::u16string& name) {
    OpenedDevice opened = inner(name);
    if (opened.m_pDevice)
      opened.m_pDevice = std::make_unique<CRescueMappedDevice>(std::move(opened.m_pDevice), unreadable);
    return opened;
  };
}

}  // namespace kovra::sources
