// kovraplayer FILE: the media player window for previews. Reports on standard output when FILE has been
// opened (or cannot be played), so that the main program can delete its temporary copy.
#include <QApplication>
#include <QTextStream>

#include "viewer/player/PlayerWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kovraplayer"));
  const QStringList args = QApplication::arguments();
  if (args.size() != 2) {
    QTextStream(stderr) << "usage: kovraplayer FILE\n";
    return 2;
  }
  kovra::player::NIMB_CPlayerWnd window;
  QTextStream out(stdout);
  QObject::connect(&window, &kovra::player::NIMB_CPlayerWnd::Opened, [&out] {
    out << kovra::player::kOpenedLine << Qt::endl;
  });
  QObject::connect(&window, &kovra::player::NIMB_CPlayerWnd::Failed, [&out](const QString& why) {
    out << kovra::player::kFailedLine << ' ' << QString(why).replace(QLatin1Char('\n'), QLatin1Char(' ')) << Qt::endl;
  });
  window.show();
  window.Open(args.at(1));
  return app.exec();
}
