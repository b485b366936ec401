/*
 * Opens a device by trying direct access first and turning to a broker only when that was denied
 * and the program is not root. The broker finds the device's object on the system bus, calls its
 * open method and keeps a duplicate of the descriptor it receives. That descriptor is then wrapped
 * into an OpenedDevice, or the broker's reason becomes part of the message for the user.
 * DesktopOpener puts the real parts together; MakeDesktopOpener holds the decision and works with
 * whatever parts it is given.
 */
#include "ui/drives/DeviceOpening.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

#include "core/bytes/Utf16.h"
#include "platform/DeviceAccess.h"
#include "sources/SourceOpener.h"

namespace kovra::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString kManager = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");

// The service's own object name of a device: its node name with every byte outside [A-Za-z0-9] written as
// _XX in hex ("dm-0" -> "dm_2d0").
QString ObjectPathFromName(const std::string& devicePath) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare name is kept
  // whole.
  const std::string name = devicePath.substr(devicePath.find_last_of('/') + 1);
  QString escaped;
  for (unsigned char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      escaped += QChar(c);
    else
      escaped += QStringLiteral("_%1").arg(uint(c), 2, 16, QChar('0'));
  }
  return QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + escaped;
}

// Turns a bus error into a clause without a capital or full stop, because MakeDesktopOpener sets
// it in the middle of a sentence after "and".
std::string ReasonOf(const QDBusError& error) {
  const QString name = error.name();
  if (error.type() == QDBusError::ServiceUnknown ||
      name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
    return "the disk service (UDisks2) is not running";
  // Must be tested before the shorter NotAuthorized prefix below, which a dismissed prompt would
  // match as well.
  if (name.startsWith(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorizedDismissed")))
    return "the password prompt was dismissed";
  if (name.startsWith(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized")))
    return "the disk service did not authorise reading the drive";
  if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
      error.type() == QDBusError::TimedOut)
    return "the disk service did not answer in time";
  if (error.type() == QDBusError::Disconnected || error.type() == QDBusError::NoServer)
    return "the system bus is not available";
  // An error without a message text is reported by its name, so the clause does not end empty.
  const QString text = error.message().isEmpty() ? name : error.message();
  return "the disk service refused: " + text.toStdString();
}

}  // namespace

CUDisksBroker::CUDisksBroker(QDBusConnection bus, int timeoutMs) : m_bus(std::move(bus)), m_nTimeoutMs(timeoutMs) {}

IDescriptorBroker::Answer CUDisksBroker::OpenReadOnly(const std::string& devicePath) {
  Answer answer;
  if (!m_bus.isConnected()) {
    answer.m_strError = "the system bus is not available";
    return answer;
  }
  // The device's object: asked of the service, else derived from the device's name.
  QString object = ObjectPathFromName(devicePath);
  QDBusMessage resolve = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, QStringLiteral("ResolveDevice"));
  resolve << QVariantMap{{QStringLiteral("path"), QString::fromStdString(devicePath)}} << QVariantMap{};
  const QDBusReply<QList<QDBusObjectPath>> resolved = m_bus.call(resolve, QDBus::Block, 10000);
  if (resolved.isValid()) {
    // A valid but empty answer means the service looked and found nothing, so the name-derived
    // path is not tried.
    if (resolved.value().isEmpty()) {
      answer.m_strError = "the disk service does not know " + devicePath;
      return answer;
    }
    // When several objects match, the first one is used.
    object = resolved.value().first().path();
  } else if (resolved.error().type() != QDBusError::UnknownMethod && resolved.error().type() != QDBusError::UnknownObject &&
             resolved.error().type() != QDBusError::UnknownInterface) {
    // Only an error saying that the call itself is missing lets the name-derived path stand.
    // Others, such as a stopped service or a timeout, end here, before a password prompt could
    // appear.
    answer.m_strError = ReasonOf(resolved.error());
    return answer;
  }

  auto callOpen = [&](const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, kBlock, method);
    call.setArguments(arguments);
    call.setInteractiveAuthorizationAllowed(true);  // lets the desktop ask for the password
    // BlockWithGui runs an event loop while waiting, so windows keep painting during the prompt.
    // It also means other user-interface code can run before this call returns.
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call, QDBus::BlockWithGui, m_nTimeoutMs);
    return reply;
  };
  // OpenDevice "r" opens read-only without claiming the device, so mounted volumes can be read too.
  QDBusReply<QDBusUnixFileDescriptor> reply =
      callOpen(QStringLiteral("OpenDevice"), {QStringLiteral("r"), QVariantMap{}});
  // Only a missing method leads to the second call. A refusal or a dismissed prompt is reported as
  // it is, so the user is not asked twice.
  if (!reply.isValid() && reply.error().type() == QDBusError::UnknownMethod)
    reply = callOpen(QStringLiteral("OpenForBackup"), {QVariantMap{}});
  if (!reply.isValid()) {
    answer.m_strError = ReasonOf(reply.error());
    return answer;
  }
  if (!reply.value().isValid()) {
    answer.m_strError = "the disk service answered without a descriptor";
    return answer;
  }
  // The reply's descriptor is closed with it; keep a copy of our own.
  answer.m_nFd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  // On failure fcntl returns -1, which is also the Answer's mark for no descriptor, so only the
  // reason has to be added.
  if (answer.m_nFd < 0) answer.m_strError = "the handed-over descriptor could not be kept";
  return answer;
}

BlockDeviceOpener MakeDesktopOpener(DesktopOpenerParts parts) {
  // The parts are captured by value, so the opener shares ownership of the broker and stays usable
  // after the caller's copy is gone.
  return [parts](const std::u16string& name) -> OpenedDevice {
    OpenedDevice direct = parts.m_fnDirect(name);
    // Failures other than denied access, such as a missing file, go back unchanged, since more
    // rights would not cure them. Root also gets the direct result, denied or not.
    if (direct.m_pDevice || parts.m_bRoot || !direct.m_bAccessDenied) return direct;
    const std::string path = Utf16ToUtf8(name);
    std::string reason = "no disk service is available";
    if (parts.m_pBroker) {
      const IDescriptorBroker::Answer answer = parts.m_pBroker->OpenReadOnly(path);
      // From here the descriptor belongs to m_fnWrap; closing it here as well would close it
      // twice.
      if (answer.m_nFd >= 0) return parts.m_fnWrap(answer.m_nFd, path);
      reason = answer.m_strError;
    }
    OpenedDevice refused;
    // Kept set so that the caller can still tell a lack of rights from other failures.
    refused.m_bAccessDenied = true;
    refused.m_strError = "Reading " + path + " needs administrator rights, and " + reason +
                         ".\n\nStart the program as administrator (for example: sudo kovrarecovery), or ask your "
                         "administrator to add your account to the \"disk\" group, then try again.";
    return refused;
  };
}

BlockDeviceOpener DesktopOpener() {
  DesktopOpenerParts parts;
  parts.m_bRoot = platform::RunningAsRoot();
  parts.m_fnDirect = sources::DefaultSourceOpener();  // disk images in every stored form, and devices
  parts.m_pBroker = std::make_shared<CUDisksBroker>();
  parts.m_fnWrap = &platform::OpenDescriptorReadOnly;
  return MakeDesktopOpener(std::move(parts));
}

}  // namespace kovra::ui
