#pragma once
// A private message bus (its own dbus-daemon) with the stand-in disk service on it, for the tests of the
// desktop opener.
#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <string>

namespace kovra::test {

class PrivateDiskBus {
 public:
  // `mode` of the stand-in service: "grant", "old" (OpenForBackup only), "refuse"; "" leaves the service
  // off the bus. The service hands out `file` for `device`. False with `why` when no bus can be started.
  bool Start(const QString& mode, const QString& device, const QString& file, std::string& why) {
    const QString config = m_dir.filePath("bus.conf");
    std::ofstream(config.toStdString())
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir=" << m_dir.path().toStdString()
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(5000)) {
      why = "dbus-daemon is not installed";
      return false;
    }
    while (m_address.isEmpty() && m_daemon.waitForReadyRead(5000)) m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty()) {
      why = "dbus-daemon gave no address";
      return false;
    }
    if (mode.isEmpty()) return true;
    m_service.start(QStringLiteral(KOVRA_FAKE_DISK_SERVICE), {m_address, mode, device + "=" + file});
    if (!m_service.waitForReadyRead(10000) || !m_service.readLine().startsWith("ready")) {
      why = "the stand-in disk service did not start";
      return false;
    }
    return true;
  }
  ~PrivateDiskBus() {
    for (QProcess* p : {&m_service, &m_daemon}) {
      p->kill();
      p->waitForFinished(5000);
    }
    QDBusConnection::disconnectFromBus(Name());
  }
  QDBusConnection Connect() { return QDBusConnection::connectToBus(m_address, Name()); }
  // The open requests the service saw, one per line: "<method> <mode> interactive=<0|1>".
  QString Requests() {
    m_service.waitForReadyRead(200);
    return QString::fromUtf8(m_service.readAllStandardOutput());
  }

 private:
  QString Name() const { return QStringLiteral("kovra-test-") + m_dir.path(); }

  QTemporaryDir m_dir;
  QProcess m_daemon;
  QProcess m_service;
  QString m_address;
};

}  // namespace kovra::test
