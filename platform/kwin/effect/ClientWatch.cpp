#include "ClientWatch.h"

#include <QDBusConnectionInterface>

#include <utility>

ClientWatch::ClientWatch(QDBusConnection bus, std::function<void()> on_gone)
    : watcher(QString(), bus, QDBusServiceWatcher::WatchForUnregistration)
    , gone(std::move(on_gone)) {
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &ClientWatch::on_unregistered);
}

void ClientWatch::follow(const QString& unique_name) {
    if (unique_name == followed) {
        return;
    }
    followed = unique_name;
    watcher.setWatchedServices({unique_name});
    // The client may have left between its call and the start of the watch.
    const auto bus = watcher.connection().interface();
    if (bus && !bus->isServiceRegistered(unique_name).value()) {
        on_unregistered(unique_name);
    }
}

void ClientWatch::stop() {
    followed.clear();
    watcher.setWatchedServices({});
}

void ClientWatch::on_unregistered(const QString& name) {
    if (name != followed) {
        return;
    }
    stop();
    gone();
}
