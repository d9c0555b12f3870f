#include "support/WarningLog.h"

WarningLog::WarningLog() {
    lines().clear();
    previous = qInstallMessageHandler(&WarningLog::record);
}

WarningLog::~WarningLog() {
    qInstallMessageHandler(previous);
}

QStringList& WarningLog::lines() {
    static QStringList recorded;
    return recorded;
}

void WarningLog::record(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        lines().append(message);
    }
}
