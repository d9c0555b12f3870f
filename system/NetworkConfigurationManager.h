#pragma once

// Qt marks the bearer API as deprecated in 5.15 but still ships it, and it is the one place that
// reports the system going online; the warning is silenced for this class alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <QNetworkConfigurationManager>

class Pellix;

// Keeps the program's own web requests on the proxy the system would use, refreshing it whenever
// the system reports that it is online. It lives only while a request does: without a network
// manager on the system, Qt finds out whether it is online by looking every few seconds.
class NetworkConfigurationManager : public QNetworkConfigurationManager {
    Q_OBJECT

public:
    explicit NetworkConfigurationManager(Pellix* controller);

private slots:
    void connected_to_internet(bool connected);
    void configuration_changed();

private:
    static void install_system_proxy();

    Pellix* controller;
};
#pragma GCC diagnostic pop
