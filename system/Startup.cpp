#include "system/Startup.h"
#include "platform/RunList.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

void Startup::register_at_login() {
    register_executable_at_login(QCoreApplication::applicationFilePath());
}

void Startup::register_executable_at_login(const QString& executable) {
    RunList& run_list = RunList::current();
    const std::string name = QCoreApplication::applicationName().toStdString();
    const std::string command =
        run_list.command_for(QDir::toNativeSeparators(executable).toStdString());
    if (run_list.read(name) == command) {
        return;
    }
    const SeamResult result = run_list.write(name, command);
    if (!result.ok) {
        qWarning().noquote() << "Start at login could not be registered:"
                             << QString::fromStdString(result.message);
    }
}

void Startup::unregister_at_login() {
    const SeamResult result =
        RunList::current().remove(QCoreApplication::applicationName().toStdString());
    if (!result.ok) {
        qWarning().noquote() << "Start at login could not be removed:"
                             << QString::fromStdString(result.message);
    }
}
