#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
class X11ColorTransform;

// Wakes the program when the X server tells of a change to what the colour matrix covers: another
// client's matrix, monitors that come or go, the display's claim. Between such changes the program
// sleeps. The sockets are followed as the colour layer connects and disconnects, and news that
// reached memory along with an answer (where no socket shows it) is taken before the program
// sleeps.
class X11ColorEffectWatch : public QObject {
    Q_OBJECT

public:
    explicit X11ColorEffectWatch(X11ColorTransform& transform);
    ~X11ColorEffectWatch() override;

    // An empty `changed` stops the watch.
    void set_handler(std::function<void()> changed);

private:
    void before_sleep();
    void follow_sockets();
    void take_news();

    X11ColorTransform& transform;
    std::function<void()> handler;
    std::map<int, std::unique_ptr<QSocketNotifier>> notifiers;
    bool look_queued = false;
};
