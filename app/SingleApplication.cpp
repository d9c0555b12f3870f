#include "app/SingleApplication.h"

#include "platform/UserScope.h"

#include <QDebug>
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
    QString problem;
    const QString key = UserScope::per_user_channel(plain_key(), &problem);
    if (key.isEmpty()) {
        qWarning().noquote() << "Tintara has no private place for its single-instance channel:"
                             << problem + QLatin1Char('.');
    }
    const UserScope::Claim claim = UserScope::claim_single_instance(plain_key());
    if (claim == UserScope::Claim::held_elsewhere ||
        (claim == UserScope::Claim::unavailable && reaches_running_copy(key))) {
        if (claim == UserScope::Claim::held_elsewhere && !reaches_running_copy(key)) {
            qWarning().noquote() << "Tintara is already running, but the running copy did not "
                                    "answer on its channel"
                                 << key;
        }
        tell_already_running();
        std::exit(0);
    }
    if (!key.isEmpty()) {
        open_channel(key, claim == UserScope::Claim::claimed);
    }
}

SingleApplication::~SingleApplication() {
    if (server) {
        server->close();
    }
    delete server;
    delete socket;
}

QString SingleApplication::plain_key() {
    QString key = organizationName() + applicationName();
    key.remove(QRegularExpression(QStringLiteral("[^\\w\\-. ]")));
    return key;
}

QString SingleApplication::instance_key() {
    return UserScope::per_user_channel(plain_key());
}

bool SingleApplication::reaches_running_copy(const QString& key) {
    if (key.isEmpty()) {
        return false;
    }
    if (!socket) {
        socket = new QLocalSocket();
    }
    socket->connectToServer(key, QIODevice::ReadWrite);
    const bool connected = socket->waitForConnected(probe_timeout_ms);
    socket->close();
    return connected;
}

void SingleApplication::tell_already_running() {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tintara"),
                    tr("Tintara is already running.\nLook at the icon in the corner of the "
                       "screen."),
                    QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::NoButton);
    box.exec();
}

// A copy that ended abnormally leaves its socket behind; it is removed before listening. When
// listening still fails, the claim keeps further copies away, but they cannot reach this one.
void SingleApplication::open_channel(const QString& key, bool claimed) {
    server = new QLocalServer(this);
    // Only the user's own processes may reach the channel.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(key);
    if (!server->listen(key)) {
        qWarning().noquote() << "Tintara cannot listen on its single-instance channel" << key
                             << "(" + server->errorString() + ")."
                             << (claimed ? "Further starts are still turned away, but cannot "
                                           "reach this copy."
                                         : "Further starts cannot see this copy.");
    }
    connect(server, SIGNAL(newConnection()), this, SLOT(slotConnectionEstablished()));
}

void SingleApplication::slotConnectionEstablished() {
    while (QLocalSocket* connection = server->nextPendingConnection()) {
        // Released as soon as the other side hangs up, however many starts knock.
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        emit showUp();
    }
}
