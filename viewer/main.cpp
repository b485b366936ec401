// picora: the companion viewer. Started without arguments; waits for image paths from the main program
// over its local server and shows each in its window. Started with --thumbnail-server, it is the main
// program's picture helper instead (viewer/ThumbnailServer.h), with no window.
#include <QApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <cstring>

#include "viewer/ImageDecoder.h"
#include "viewer/ThumbnailServer.h"
#include "viewer/ViewerServer.h"
#include "viewer/ViewerWindow.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kovra::thumbnails::kServerArgument) == 0) {
    qputenv("QT_QPA_PLATFORM", "offscreen");  // never a window, whatever display there is
    QGuiApplication helper(argc, argv);
    return kovra::viewer::RunThumbnailServer();
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("picora"));
  QApplication::setDesktopFileName(QStringLiteral("picora"));
  kovra::viewer::InitDecoders();

  kovra::viewer::NIMB_CViewerWnd window;
  kovra::viewer::CViewerServer server(window);
  QString why;
  if (!server.Listen(&why)) {
    QTextStream(stderr) << "picora: " << why << '\n';
    return 1;
  }
  QObject::connect(&server, &kovra::viewer::CViewerServer::Handled, [](const QString& path, bool loaded,
                                                                         const QString& reason) {
    if (!loaded) QTextStream(stderr) << "picora: " << path << ": " << reason << '\n';
  });
  window.show();
  return app.exec();
}
