#include "app/SingleApplication.h"

#include "platform/UserScope.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QRegularExpression>

#include <cstdlib>

namespace {

constexpr int probe_timeout_ms = 1000;

} // namespace

SingleApplication::SingleApplication(int& argc, char** argv)
    : QApplication(argc, argv) {
    const QString key = instance_key();

    socket = new QLocalSocket();
    socket->connectToServer(key, QIODevice::ReadWrite);
    if (socket->waitForConnected(probe_timeout_ms)) {
        socket->close();
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tintara"),
                        tr("Tintara is already running.\nLook at the icon in the corner of the "
                           "screen."),
                        QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::NoButton);
        box.exec();
        std::exit(0);
    }

    server = new QLocalServer();
    QLocalServer::removeServer(key);
    // Only the user's own processes may reach the channel.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->listen(key);
    connect(server, SIGNAL(newConnection()), this, SLOT(slotConnectionEstablished()));
}

SingleApplication::~SingleApplication() {
    if (server) {
        server->close();
    }
    delete server;
    delete socket;
}

QString SingleApplication::instance_key() {
    QString key = organizationName() + applicationName();
    key.remove(QRegularExpression(QStringLiteral("[^\\w\\-. ]")));
    return UserScope::per_user_channel(key);
}

void SingleApplication::slotConnectionEstablished() {
    server->nextPendingConnection();
    emit showUp();
}
