#include "settings/MonitorListCodec.h"

#include <QStringList>

QString MonitorListCodec::encode(const QList<int>& monitors) {
    QString text;
    for (int monitor : monitors) {
        text += QString::number(monitor) + QLatin1Char(':');
    }
    return text;
}

QList<int> MonitorListCodec::decode(const QString& text) {
    QList<int> monitors;
    const QStringList parts = text.split(QLatin1Char(':'));
    for (const QString& part : parts) {
        bool ok = false;
        const int monitor = part.toInt(&ok, 10);
        if (ok) {
            monitors.append(monitor);
        }
    }
    return monitors;
}
