#pragma once
// Saving and reopening scan-info files (.kvi) from the desktop program.
//
// Save (the main frame's command): a save dialog preset to "Scan Info File %B %d, %Y (%H %M %S).kvi",
// ".kvi" appended when the chosen name does not end in it (case-sensitive), a file on the medium being
// recovered refused, then SaveScanInfo with the system's drive identity and "Scan info saved
// successfully." or the reason it failed.
//
// Open ("Open Scan Info" on the drive page, `kovrarecovery FILE.kvi`, a double-click on a .kvi file): the
// file is read, the scanned medium is opened again and checked, with the messages of the scan-info file
// for a file that is damaged, a physical drive's scan opened from Deleted Recovery, or another medium.
// On success the loaded tree and drive replace the process's (g_pResultRoot, g_pDevice).
// User interface thread only.
#include <ctime>
#include <functional>
#include <memory>

#include <QString>

#include "core/BlockDevice.h"
#include "session/ScanInfo.h"

class QWidget;

namespace kovra {

// The default file name for the save dialog at local time `when`.
QString DefaultScanInfoName(std::time_t when);

struct ScanInfoHooks {
  // Asks where to save, offering `defaultPath`; empty when the user cancels. Default: a save dialog.
  std::function<QString(QWidget* parent, const QString& defaultPath)> m_fnChooseSavePath;
  // The identity source for the drive serials; default: the system's drive discovery.
  IMediumIdentity* m_pIdentity = nullptr;
  // Opens media read-only; default: the desktop opener (ui/drives/DeviceOpening.h), which asks the disk
  // service for a drive the program may not open itself.
  BlockDeviceOpener m_fnOpener;
};

// Runs the save command for the process's scan (g_pDevice, g_pResultRoot). Returns true when saved.
bool RunSaveScanInfoCommand(QWidget* parent, const ScanInfoHooks& hooks = {});

// Loads `path` and, on success, installs the loaded tree and drive as the process's. `physicalListed` is
// false where only volumes can be chosen (the drive page of Deleted Recovery). Every failure is shown to
// the user; returns true when the scan was installed. `method` receives the loaded recovery method
// (1 Lost Recovery, 0 Deleted Recovery).
bool OpenScanInfoFile(QWidget* parent, const QString& path, bool physicalListed, int* method = nullptr,
                      const ScanInfoHooks& hooks = {});

class NIMB_CPlatForm;

// "Open Scan Info" and `kovrarecovery FILE.kvi`: asks for the file when `path` is empty, opens it
// (OpenScanInfoFile), gives the page host the loaded scan's recovery method and shows the results
// (WM_SCAN_INFO_LOADED). Returns true when the results are shown.
bool OpenScanInfoAndShowResults(NIMB_CPlatForm* host, QWidget* parent, const QString& path, bool physicalListed);
// Where the scan-info dialogs start: the user's documents folder where it exists, else the home folder (a
// missing folder would be taken as a file name and preset in the dialog's name box).
QString ScanInfoFolder();

// The first ".kvi" file among the program's start arguments, opened as above once the main frame shows.
void OpenScanInfoFromStartArguments(NIMB_CPlatForm* host);

}  // namespace kovra
