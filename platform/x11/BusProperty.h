#pragma once

#include <QDBusConnection>
#include <QString>
#include <QVariant>

#include <optional>

// One property of a D-Bus object, read with a blocking call: for the few values the program asks
// GNOME Shell, its extension and the notification area for.
class BusProperty {
public:
    // The property's value, or nothing when the call fails; then `error`, when given, says why.
    static std::optional<QVariant> read(QDBusConnection& bus, const QString& service,
                                        const QString& path, const QString& name, int timeout_ms,
                                        QString* error = nullptr);
};
