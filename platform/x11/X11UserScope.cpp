#include "platform/UserScope.h"

#include <QDir>
#include <QStandardPaths>

#include <X11/Xlib.h>

// The runtime folder belongs to the user alone (mode 0700), so nobody else can take the name
// first or reach the socket; Qt creates it when the session did not.
QString UserScope::per_user_channel(const QString& key) {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return QDir(runtime).filePath(key);
}

QString UserScope::missing_display_reason() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
        return {};
    }
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        return QStringLiteral("No X display: DISPLAY is not set. Start Tintara inside an X11 "
                              "desktop session.");
    }
    Display* connection = XOpenDisplay(display.constData());
    if (!connection) {
        return QStringLiteral("Cannot connect to the X display \"%1\". Check that the X server "
                              "is running and that you may use it.")
            .arg(QString::fromLocal8Bit(display));
    }
    XCloseDisplay(connection);
    return {};
}
