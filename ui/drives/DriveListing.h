#pragma once
// What the drive page lists, and the services it uses, replaceable by tests.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/BlockDevice.h"
#include "core/CarvingEngine.h"
#include "core/DriveDiscovery.h"
#include "session/DriveList.h"

class QWidget;

namespace kovra {

class NIMB_CPlatForm;

// One listing of the drive page.
struct DrivePageListing {
  std::vector<DriveListEntry> m_logical;         // the system's volumes, then those of the disk images
  std::vector<DriveListEntry> m_physical;        // Lost Recovery: the system's drives, then the disk images
  std::vector<DriveListEntry> m_systemPhysical;  // Lost Recovery: the system's drives (for g_PhysicalDrives)
  std::vector<std::pair<std::u16string, std::string>> m_imageErrors;  // images that could not be listed
};

// Lists for `method`: the system's volumes and (Lost Recovery) physical drives from `discovery` (null:
// none), then each disk image in `images` through `imageOpener`. Runs on the listing thread: touches no
// process-wide object.
DrivePageListing ListDrivePage(IDriveDiscovery* discovery, RecoveryMethod method,
                               const std::vector<std::u16string>& images, const BlockDeviceOpener& imageOpener);

struct DrivePageServices {
  // A drive discovery for one listing; called on the listing thread.
  std::function<std::unique_ptr<IDriveDiscovery>()> m_fnMakeDiscovery;
  // Opens the chosen drive for the scan ("Next"): the desktop opener, which may have the desktop ask for a
  // password.
  BlockDeviceOpener m_fnOpener;
  // Opens disk images while listing them (on the listing thread; never asks for anything): raw, split and
  // Expert Witness images.
  BlockDeviceOpener m_fnImageOpener;
  // Asks for a disk image file ("Open Image..."); empty when the user cancels.
  std::function<QString(QWidget* parent)> m_fnAskImagePath;
  // Asks for a scan-info file ("Open Scan Info"); empty when the user cancels.
  std::function<QString(QWidget* parent)> m_fnAskScanInfoPath;
  // Loads a scan-info file, installs its tree and drive and shows its results; shows its own messages;
  // true on success. `physicalListed` is false on the drive page of Deleted Recovery.
  std::function<bool(NIMB_CPlatForm* host, QWidget* parent, const QString& path, bool physicalListed)> m_fnOpenScanInfo;
};

// The services the drive page uses; the program's own until a test replaces them.
DrivePageServices& DriveServices();

// The disk images the user added ("Open Image...", or named on the command line): kept for the whole
// session, listed by every drive page in the order they were added. User-interface thread only.
std::vector<std::u16string>& AddedDiskImages();
// Adds `path` (made absolute) unless it is already there.
void AddDiskImage(const QString& path);
void ForgetDiskImage(const std::u16string& path);
// The files named on the command line: every one that is not a scan-info file (".kvi") joins the disk
// images, and the first of them is chosen on the next drive page.
void AddStartImages(const QStringList& files);
// The image whose entry the next drive page chooses once listed (made absolute); empty for none. Taking it
// clears it.
std::u16string TakeImageToChoose();

}  // namespace kovra
