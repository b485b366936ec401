/*
 * Builds the drive page's listing from a discovery and from the added disk images, and holds the
 * page's process-wide state. ListDrivePage works on its arguments alone, which lets it run off the
 * user-interface thread. The services, the added images and the image to choose next are
 * function-local statics, created on first use and handed out by reference, so a change made
 * through one call is seen by the next.
 */
#include "ui/drives/DriveListing.h"

#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>
#include <utility>

#include "platform/DriveDiscovery.h"
#include "session/DiskImage.h"
#include "sources/SourceOpener.h"
#include "ui/commands/ScanInfoCommands.h"
#include "ui/shell/Texts.h"
#include "ui/drives/DeviceOpening.h"

namespace kovra {

DrivePageListing ListDrivePage(IDriveDiscovery* discovery, RecoveryMethod method,
                               const std::vector<std::u16string>& images, const BlockDeviceOpener& imageOpener) {
  DrivePageListing listing;
  if (discovery) {
    listing.m_logical = ListLogicalDrives(*discovery);
    // Both lists start equal; the loop below appends images to m_physical alone, so
    // m_systemPhysical keeps just the system's drives.
    if (method == RecoveryMethod::Lost) listing.m_systemPhysical = listing.m_physical = ReadPhysicalDrives(*discovery);
  }
  for (const std::u16string& image : images) {
    DiskImageListing found;
    std::string error;
    // An image that fails is noted with its reason and skipped, so one bad file does not hide the
    // others. Without a discovery there is no prober to pass on.
    if (!ListDiskImage(image, method, imageOpener, discovery ? &discovery->Prober() : nullptr, found, error)) {
      listing.m_imageErrors.emplace_back(image, error);
      continue;
    }
    listing.m_logical.insert(listing.m_logical.end(), found.m_volumes.begin(), found.m_volumes.end());
    listing.m_physical.insert(listing.m_physical.end(), found.m_physical.begin(), found.m_physical.end());
  }
  return listing;
}

DrivePageServices& DriveServices() {
  // The initialiser runs once, at the first call; later calls return the same object, including
  // any member replaced since.
  static DrivePageServices services = [] {
    DrivePageServices s;
    s.m_fnMakeDiscovery = [] { return platform::CreateSystemDriveDiscovery(); };
    s.m_fnOpener = ui::DesktopOpener();
    s.m_fnImageOpener = sources::DefaultSourceOpener();
    s.m_fnAskImagePath = [](QWidget* parent) {
      return QFileDialog::getOpenFileName(parent, QString::fromUtf8(text::kOpenImageTitle), QString(),
                                          QString::fromUtf8(text::kDiskImageFilter));
    };
    s.m_fnAskScanInfoPath = [](QWidget* parent) {
      QFileDialog dialog(parent, QString(), ScanInfoFolder(),
                         QString::fromUtf8(text::kOpenScanInfoFilter));
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setDefaultSuffix(QStringLiteral("kvi"));
      return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                      : QString();
    };
    s.m_fnOpenScanInfo = &OpenScanInfoAndShowResults;
    return s;
  }();
  return services;
}

std::vector<std::u16string>& AddedDiskImages() {
  static std::vector<std::u16string> images;
  return images;
}

void AddDiskImage(const QString& path) {
  // Comparing absolute paths catches the same file named twice: from /home/u, "a.img" and
  // "/home/u/a.img" give one entry.
  const std::u16string absolute = QFileInfo(path).absoluteFilePath().toStdU16String();
  auto& images = AddedDiskImages();
  if (std::find(images.begin(), images.end(), absolute) == images.end()) images.push_back(absolute);
}

void ForgetDiskImage(const std::u16string& path) {
  auto& images = AddedDiskImages();
  // A path that is not in the list leaves it unchanged.
  images.erase(std::remove(images.begin(), images.end(), path), images.end());
}

namespace {
std::u16string& ImageToChoose() {
  static std::u16string image;
  return image;
}
}  // namespace

void AddStartImages(const QStringList& files) {
  for (const QString& path : files) {
    if (path.endsWith(QLatin1String(".kvi"), Qt::CaseInsensitive)) continue;
    AddDiskImage(path);
    // Set for the first image only; later files find it filled. It is set even if AddDiskImage
    // found the path already listed.
    if (ImageToChoose().empty()) ImageToChoose() = QFileInfo(path).absoluteFilePath().toStdU16String();
  }
}

// Returns the path and leaves an empty one, so the choice applies to a single listing.
std::u16string TakeImageToChoose() { return std::exchange(ImageToChoose(), {}); }

}  // namespace kovra
