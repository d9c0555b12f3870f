#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings and critical messages written while it is alive, so a test can check
// that a failure was reported once and in words a user can act on.
class WarningLog {
public:
    WarningLog();
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;
    ~WarningLog();

    static QStringList& lines();

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QtMessageHandler previous = nullptr;
};
