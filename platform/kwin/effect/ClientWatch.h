#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include <functional>

// Follows one D-Bus client by its unique name and calls `on_gone` once it leaves the bus, however
// it left: a clean quit, a crash, kill -9.
class ClientWatch : public QObject {
    Q_OBJECT

public:
    ClientWatch(QDBusConnection bus, std::function<void()> on_gone);

    void follow(const QString& unique_name);
    void stop();
    // Empty when no client is followed.
    QString client() const { return followed; }

private:
    void on_unregistered(const QString& name);

    QDBusServiceWatcher watcher;
    std::function<void()> gone;
    QString followed;
};
