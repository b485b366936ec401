// kovrarecovery: the desktop program. `kovrarecovery [IMAGE | FILE.kvi]`; `--version`, `--help`.
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QStringList>

#include "ui/shell/Kovra.h"

#ifndef KOVRA_VERSION
#define KOVRA_VERSION "0"
#endif

int main(int argc, char** argv) {
  // Answered before any window system is touched, so that they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kovrarecovery %s\n", KOVRA_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("Usage: kovrarecovery [IMAGE | FILE.kvi]\n"
                  "Kovra Photo Recovery: recovers photos, RAW images, audio, video and documents from cards,\n"
                  "drives and disk images. IMAGE adds a disk image to the drive list; FILE.kvi opens a saved scan.\n"
                  "  --version  print the version and exit\n");
      return 0;
    }
  }
  QApplication app(argc, argv);
  kovra::SetApplicationIdentity(KOVRA_VERSION);
  QStringList files = QApplication::arguments();
  files.removeFirst();
  kovra::SetStartArguments(files);
  kovra::CKovra kovra;
  if (!kovra.InitInstance()) return 1;
  return app.exec();
}
