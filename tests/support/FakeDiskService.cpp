// A stand-in for the UDisks2 disk service on a private bus, for the tests of the desktop opener.
//   kovra_fake_disk_service ADDRESS MODE DEVICE=FILE...
// MODE: grant (OpenDevice hands out FILE read-only), old (the service knows only OpenForBackup), refuse
// (every open is not authorised). Every open request is written to stdout as
//   "<method> <mode> interactive=<0|1>"
// and "ready" once the service name is owned.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMap>
#include <cstdio>

namespace {

// Answers every call below the object path it is registered on, without one object per device. A
// client first resolves a device path to an object path, then calls an open method on that object;
// both steps use only the last path segment, so device names must differ there.
class FakeUDisks final : public QDBusVirtualObject {
 public:
  FakeUDisks(QString mode, QMap<QString, QString> devices) : m_mode(std::move(mode)), m_devices(std::move(devices)) {}

  QString introspect(const QString&) const override { return {}; }

  // Returning true means a reply has been sent; on false Qt answers the caller with an error
  // itself.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (message.interface() == QLatin1String("org.freedesktop.UDisks2.Manager") && member == QLatin1String("ResolveDevice")) {
      const QVariantMap spec = qdbus_cast<QVariantMap>(message.arguments().value(0));
      QList<QDBusObjectPath> found;
      const QString path = spec.value(QStringLiteral("path")).toString();
      // /dev/sdb becomes .../block_devices/sdb. An unknown device gives an empty list, not an
      // error.
      if (m_devices.contains(path))
        found << QDBusObjectPath(QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + path.section('/', -1));
      connection.send(message.createReply(QVariant::fromValue(found)));
      return true;
    }
    if (message.interface() != QLatin1String("org.freedesktop.UDisks2.Block")) return false;
    const bool openDevice = member == QLatin1String("OpenDevice");
    if (!openDevice && member != QLatin1String("OpenForBackup")) return false;
    const QString mode = openDevice ? message.arguments().value(0).toString() : QStringLiteral("-");
    // Logged before the mode is looked at, so refused and unknown requests are recorded too.
    // OpenForBackup shows "-" as its mode.
    std::printf("%s %s interactive=%d\n", qPrintable(member), qPrintable(mode),
                message.isInteractiveAuthorizationAllowed() ? 1 : 0);
    // Output to a pipe or file is buffered, so without the flush a reader would not see the
    // request while the service runs.
    std::fflush(stdout);
    // Only OpenDevice is unknown here; OpenForBackup goes on and gets the file.
    if (openDevice && m_mode == QLatin1String("old")) {
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                               QStringLiteral("No such method")));
      return true;
    }
    if (m_mode == QLatin1String("refuse")) {
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain"),
                                               QStringLiteral("Not authorized to perform operation")));
      return true;
    }
    const QString object = message.path().section('/', -1);
    QString file;
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it)
      if (it.key().section('/', -1) == object) file = it.value();
    // A device that is not listed skips the open and ends in the same Failed reply as a file that
    // cannot be opened. The file is opened read-only whatever mode was asked for.
    const int fd = file.isEmpty() ? -1 : ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.Failed"),
                                               QStringLiteral("Cannot open the device")));
      return true;
    }
    QDBusUnixFileDescriptor descriptor(fd);  // keeps a copy
    ::close(fd);
    connection.send(message.createReply(QVariant::fromValue(descriptor)));
    return true;
  }

 private:
  QString m_mode;
  // Full device path to the file that stands for it.
  QMap<QString, QString> m_devices;
};

}  // namespace

// Each failing start step has its own exit code, 2 to 5. The object is registered before the
// service name, and "ready" comes last, so a client that waits for either finds the object in
// place.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) return 2;
  QMap<QString, QString> devices;
  // Only the first '=' separates: /dev/sdb=/tmp/a=b.img gives the file /tmp/a=b.img.
  for (int i = 3; i < args.size(); ++i) devices.insert(args[i].section('=', 0, 0), args[i].section('=', 1));
  QDBusConnection bus = QDBusConnection::connectToBus(args[1], QStringLiteral("fake-disk-service"));
  if (!bus.isConnected()) return 3;
  FakeUDisks service(args[2], devices);
  // SubPath routes the manager and all block device paths to this one object.
  if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/UDisks2"), &service,
                                 QDBusConnection::SubPath))
    return 4;
  if (!bus.registerService(QStringLiteral("org.freedesktop.UDisks2"))) return 5;
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
