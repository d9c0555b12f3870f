#include "platform/x11/X11ColorEffectWatch.h"

#include "platform/x11/X11ColorTransform.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

X11ColorEffectWatch::X11ColorEffectWatch(X11ColorTransform& watched)
    : transform(watched) {}

X11ColorEffectWatch::~X11ColorEffectWatch() = default;

void X11ColorEffectWatch::set_handler(std::function<void()> changed) {
    handler = std::move(changed);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!handler) {
        if (dispatcher) {
            disconnect(dispatcher, nullptr, this, nullptr);
        }
        notifiers.clear();
        return;
    }
    if (dispatcher) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                &X11ColorEffectWatch::before_sleep, Qt::UniqueConnection);
    }
    follow_sockets();
}

void X11ColorEffectWatch::before_sleep() {
    follow_sockets();
    if (transform.has_news_in_memory() && !look_queued) {
        look_queued = true;
        QTimer::singleShot(0, this, [this] {
            look_queued = false;
            take_news();
        });
    }
}

// Each notifier is readable until its news is taken, so every wake takes it, needed or not.
void X11ColorEffectWatch::follow_sockets() {
    const std::vector<int> sockets = transform.news_descriptors();
    for (auto it = notifiers.begin(); it != notifiers.end();) {
        const bool open = std::find(sockets.cbegin(), sockets.cend(), it->first) != sockets.cend();
        it = open ? std::next(it) : notifiers.erase(it);
    }
    for (const int socket : sockets) {
        if (notifiers.count(socket) > 0) {
            continue;
        }
        auto notifier = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, &X11ColorEffectWatch::take_news);
        notifiers.emplace(socket, std::move(notifier));
    }
}

void X11ColorEffectWatch::take_news() {
    if (transform.take_news_needing_apply() && handler) {
        handler();
    }
}
