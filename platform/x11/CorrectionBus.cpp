#include "platform/x11/CorrectionBus.h"

#include <QFileInfo>

QString CorrectionBus::session_address() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) {
        return address.startsWith(QStringLiteral("disabled:")) ? QString() : address;
    }
    const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    return QFileInfo(socket).exists() && !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
               ? QStringLiteral("unix:path=") + socket
               : QString();
}

QList<double> CorrectionBus::entries(const Matrix3& matrix) {
    QList<double> values;
    for (const auto& row : matrix.m) {
        for (const float value : row) {
            values.append(static_cast<double>(value));
        }
    }
    return values;
}
