#include "system/NetworkConfigurationManager.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <QLoggingCategory>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

namespace {

// Only the system's proxy choice for an ordinary web address is asked for; nothing is sent here.
const QString proxy_probe_address = QStringLiteral("http://www.example.com");

// Quiet unless QT_LOGGING_RULES asks for it ("tintara.network.debug=true").
Q_LOGGING_CATEGORY(network_log, "tintara.network", QtInfoMsg)

} // namespace

NetworkConfigurationManager::NetworkConfigurationManager(Pellix* owner)
    : controller(owner) {
    install_system_proxy();
    qRegisterMetaType<QNetworkConfiguration>("QNetworkConfiguration");
    connect(this, &QNetworkConfigurationManager::onlineStateChanged, this,
            &NetworkConfigurationManager::connected_to_internet);
    connect(this, &QNetworkConfigurationManager::configurationChanged, this,
            &NetworkConfigurationManager::configuration_changed);
}

void NetworkConfigurationManager::connected_to_internet(bool connected) {
    if (!connected) {
        return;
    }
    qCDebug(network_log) << "Connected to Internet";
    install_system_proxy();
}

void NetworkConfigurationManager::configuration_changed() {
    if (isOnline()) {
        connected_to_internet(true);
    }
}

void NetworkConfigurationManager::install_system_proxy() {
    const QNetworkProxyQuery query(QUrl(proxy_probe_address, QUrl::TolerantMode),
                                   QNetworkProxyQuery::UrlRequest);
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(query);
    for (const QNetworkProxy& proxy : proxies) {
        QNetworkProxy::setApplicationProxy(proxy);
    }
}

#include "moc_NetworkConfigurationManager.cpp"
