#include "platform/x11/BusProperty.h"

#include <QDBusMessage>
#include <QDBusVariant>

// Every service asked here names its interface as it names itself on the bus.
std::optional<QVariant> BusProperty::read(QDBusConnection& bus, const QString& service,
                                          const QString& path, const QString& name, int timeout_ms,
                                          QString* error) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << service << name;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (error) {
            *error = reply.errorMessage();
        }
        return std::nullopt;
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}
