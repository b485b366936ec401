/*
 * Saves the current scan to a scan-info file and loads one back in its place. Both directions work
 * on the program-wide device, result tree and scan state: saving reads them, and loading replaces
 * them together once the whole file has been accepted. Hooks can stand in for the save dialog, the
 * medium identity and the device opener, with the real ones used where a hook is unset. Opening
 * from the start arguments or the file dialog ends in OpenScanInfoFile, after which the host is
 * told to show the results.
 */
#include "ui/commands/ScanInfoCommands.h"

#include <filesystem>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include "core/ResultNode.h"
#include "filesystems/VolumeDetection.h"
#include "platform/DeviceAccess.h"
#include "platform/DriveDiscovery.h"
#include "session/DriveIdentity.h"
#include "session/DriveOpen.h"
#include "ui/shell/AppState.h"
#include "ui/shell/Kovra.h"
#include "ui/shell/PageHost.h"
#include "ui/shell/MessageBox.h"
#include "ui/shell/Texts.h"
#include "ui/drives/DeviceOpening.h"

namespace kovra {
namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    default: return QMessageBox::NoIcon;
  }
}

// An icon outside the named cases gets the error title here but no icon from BoxIcon, so a new
// MessageIcon value needs a look at both.
const char* BoxTitle(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return text::kInformationTitle;
    case MessageIcon::Warning: return text::kWarningTitle;
    default: return text::kErrorTitle;
  }
}

void ShowOutcome(QWidget* parent, const ScanInfoOutcome& outcome) {
  KovraMessageBox(parent, QString::fromStdString(outcome.m_strMessage), QString::fromUtf8(BoxTitle(outcome.m_nIcon)),
                  BoxIcon(outcome.m_nIcon));
}

QString ChooseSavePathWithDialog(QWidget* parent, const QString& defaultPath) {
  QFileDialog dialog(parent, QString(), defaultPath, QString::fromUtf8(text::kScanInfoFilter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::ReadOnly, false);
  // Cancelling gives an empty path, which the caller takes as a silent stop rather than a failure.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace

QString DefaultScanInfoName(std::time_t when) {
  char name[256] = {};
  std::tm local{};
  localtime_r(&when, &local);
  // The time is written with spaces because colons are not allowed in file names on some systems.
  // The month name follows the C locale, hence the local 8-bit conversion below. strftime returns
  // 0 when the text does not fit, and the name is then empty.
  if (std::strftime(name, sizeof name, "Scan Info File %B %d, %Y (%H %M %S).kvi", &local) == 0) return {};
  return QString::fromLocal8Bit(name);
}

bool RunSaveScanInfoCommand(QWidget* parent, const ScanInfoHooks& hooks) {
  // Both are needed: the tree holds the results, and the device says which medium they belong to.
  if (!g_pDevice || !g_pResultRoot) {
    KovraMessageBox(parent, QString::fromUtf8(text::kNothingToSave), QString::fromUtf8(text::kInformationTitle),
                    QMessageBox::Information);
    return false;
  }
  const QString folder = ScanInfoFolder();
  const QString offered = folder + u'/' + DefaultScanInfoName(std::time(nullptr));
  const QString chosen = hooks.m_fnChooseSavePath ? hooks.m_fnChooseSavePath(parent, offered)
                                                  : ChooseSavePathWithDialog(parent, offered);
  if (chosen.isEmpty()) return false;
  // The extension comes first, so that the path checked and named in the warning is the one
  // written.
  const std::filesystem::path path = WithScanInfoExtension(chosen.toStdString());
  // A bare name such as "a.kvi" has an empty parent path; making it absolute first yields the real
  // folder for the check.
  const std::string where = std::filesystem::absolute(path).parent_path().string();
  // Writing to the drive being recovered could overwrite the deleted data the scan found, so the
  // save stops before any file is created.
  if (platform::FolderLiesOnSource(where, g_pDevice->m_strDeviceName)) {
    KovraMessageBox(parent, QString::fromUtf8(text::kScanInfoOnSource).arg(QString::fromStdString(path.string())),
                    QString::fromUtf8(text::kWarningTitle), QMessageBox::Warning);
    return false;
  }
  // Declared before the identity that is built on it, so it is destroyed after it. Both must live
  // until SaveScanInfo returns.
  std::unique_ptr<IDriveDiscovery> discovery;
  std::unique_ptr<CSystemMediumIdentity> systemIdentity;
  IMediumIdentity* identity = hooks.m_pIdentity;
  if (!identity) {
    discovery = platform::CreateSystemDriveDiscovery();
    systemIdentity = std::make_unique<CSystemMediumIdentity>(*discovery);
    identity = systemIdentity.get();
  }
  const std::optional<VolumeRange> range = VolumeRangeOf(*g_pDevice);
  // A null range tells the writer that VolumeRangeOf found none for this device.
  const ScanInfoOutcome saved =
      SaveScanInfo(path, *g_pDevice, *g_pResultRoot, *identity, range ? &*range : nullptr, &g_ScanRun);
  if (!saved.Ok()) {
    ShowOutcome(parent, saved);
    return false;
  }
  KovraMessageBox(parent, QString::fromUtf8(text::kScanInfoSaved), QString::fromUtf8(text::kSuccessTitle),
                  QMessageBox::Information);
  return true;
}

bool OpenScanInfoFile(QWidget* parent, const QString& path, bool physicalListed, int* method,
                      const ScanInfoHooks& hooks) {
  std::unique_ptr<IDriveDiscovery> discovery;
  std::unique_ptr<CSystemMediumIdentity> systemIdentity;
  ScanInfoLoadOptions load;
  load.m_pIdentity = hooks.m_pIdentity;
  if (!load.m_pIdentity) {
    discovery = platform::CreateSystemDriveDiscovery();
    systemIdentity = std::make_unique<CSystemMediumIdentity>(*discovery);
    load.m_pIdentity = systemIdentity.get();
  }
  load.m_fnOpener = hooks.m_fnOpener ? hooks.m_fnOpener : ui::DesktopOpener();
  load.m_bPhysicalDrivesListed = physicalListed;
  // The drive's own recovery method picks the mode: any nonzero value means Lost, zero means
  // Deleted.
  load.m_fnApplyVolumeRange = [](NIMB_CDiskDrive& drive, const ScanInfoVolumeRange& range, std::string& why) {
    return ApplyVolumeRange(drive, range, drive.m_nRecoveryMethod ? RecoveryMethod::Lost : RecoveryMethod::Deleted,
                            why);
  };
  load.m_fnPrepareVolume = [](NIMB_CDiskDrive& drive) { DetectVolumeLayout(drive); };

  // Everything is read into this local first. A file that is refused returns below with the
  // current device and results untouched.
  LoadedScan scan;
  const ScanInfoOutcome outcome = LoadScanInfo(path.toStdString(), load, scan);
  if (!outcome.Ok()) {
    ShowOutcome(parent, outcome);
    return false;
  }
  // Marks travel in the file but every loaded node starts unmarked (the reader clears them).
  ReleaseResultTree();
  // The global raw pointer takes over ownership here. The old tree has just been released, so
  // nothing is leaked or freed twice.
  g_pResultRoot = scan.m_pRoot.release();
  // Points into the tree and owns nothing, so it must be reset whenever the root changes. It stays
  // null for method 0.
  g_pFileTypeNode = scan.m_header.m_nRecoveryMethod ? FindChildByName(g_pResultRoot, u"FileType") : nullptr;
  ReplaceDevice(std::move(scan.m_pDrive));
  // Restores how far the scan had got, so that saving again writes the same progress and formats.
  g_ScanRun = {scan.m_header.m_bInterrupted, scan.m_header.m_nNextSector, scan.m_header.m_nTotalSectors,
               scan.m_header.m_strFormats};
  if (method) *method = scan.m_header.m_nRecoveryMethod ? 1 : 0;
  return true;
}

QString ScanInfoFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The documents folder can be configured yet not exist; the home folder is used then.
  return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

bool OpenScanInfoAndShowResults(NIMB_CPlatForm* host, QWidget* parent, const QString& path, bool physicalListed) {
  QString file = path;
  if (file.isEmpty())
    file = QFileDialog::getOpenFileName(parent, QString(), ScanInfoFolder(), QString::fromUtf8(text::kScanInfoFilter));
  if (file.isEmpty()) return false;
  // Overwritten by a successful load, which reports 1 for any nonzero recovery method and 0
  // otherwise.
  int method = 1;
  if (!OpenScanInfoFile(parent, file, physicalListed, &method)) return false;
  if (host) {
    // The method is set before the message goes out, so the host already has it when it handles
    // the loaded results. Without a host the results are still loaded and the call returns true.
    host->SetMethod(method);
    SendMessage(host, WM_SCAN_INFO_LOADED);
  }
  return true;
}

void OpenScanInfoFromStartArguments(NIMB_CPlatForm* host) {
  for (const QString& argument : StartArguments()) {
    if (!argument.endsWith(QStringLiteral(".kvi"), Qt::CaseInsensitive)) continue;
    // Waits for the event loop, so message boxes do not open while the program is still starting.
    // With host as the context the call is dropped if host is destroyed first. Only the first
    // matching argument is opened.
    QTimer::singleShot(0, host, [host, argument] { OpenScanInfoAndShowResults(host, host, argument, true); });
    return;
  }
}

}  // namespace kovra
