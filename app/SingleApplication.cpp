#include "app/SingleApplication.h"

#include "platform/UserScope.h"

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSystemTrayIcon>

#include <cstdlib>

namespace {

constexpr int probe_timeout_ms = 1000;
// Quitting saves the settings and puts the screen's colours back; that takes well under this.
constexpr int quit_timeout_ms = 10000;

const QByteArray show_line = QByteArrayLiteral("show\n");
const QByteArray quit_line = QByteArrayLiteral("quit\n");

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
        const bool answered = claim == UserScope::Claim::unavailable || reaches_running_copy(key);
        if (!answered) {
            qWarning().noquote() << "Tintara is already running, but the running copy did not "
                                    "answer on its channel"
                                 << key;
        }
        tell_already_running(answered);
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
    if (connected) {
        socket->write(show_line);
        socket->waitForBytesWritten(probe_timeout_ms);
    }
    socket->close();
    return connected;
}

QString SingleApplication::already_running_text(bool tray_present, bool running_copy_answered) {
    if (tray_present) {
        return tr("Tintara is already running.\nLook at the icon in the corner of the screen.");
    }
    if (running_copy_answered) {
        return tr("Tintara is already running.\nIts adjustment window is shown on the screen.");
    }
    return tr("Tintara is already running, but it does not answer.\nLogging out and in again "
              "ends it.");
}

void SingleApplication::tell_already_running(bool running_copy_answered) {
    QMessageBox box(
        QMessageBox::Information, QStringLiteral("Tintara"),
        already_running_text(QSystemTrayIcon::isSystemTrayAvailable(), running_copy_answered),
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
        connect(connection, &QLocalSocket::readyRead, this,
                [this, connection] { read_request(connection); });
    }
}

// Anything but a known line is ignored: the channel is the user's own, but a stray client must
// not be able to do more than these two things.
void SingleApplication::read_request(QLocalSocket* connection) {
    while (connection->canReadLine()) {
        const QByteArray line = connection->readLine(64);
        if (line == show_line) {
            emit showUp();
        } else if (line == quit_line) {
            emit quit_requested();
        }
    }
    if (connection->bytesAvailable() > 64) {
        connection->abort();
    }
}

// For quit the connection stays open until the running copy has ended, so the caller returns only
// once it is gone.
SingleApplication::Answer SingleApplication::ask_running_copy(Request request) {
    const QString key = instance_key();
    if (key.isEmpty()) {
        return Answer::not_running;
    }
    QLocalSocket channel;
    channel.connectToServer(key, QIODevice::ReadWrite);
    if (!channel.waitForConnected(probe_timeout_ms)) {
        return Answer::not_running;
    }
    channel.write(request == Request::quit ? quit_line : show_line);
    if (!channel.waitForBytesWritten(probe_timeout_ms)) {
        return Answer::no_answer;
    }
    if (request == Request::show) {
        channel.disconnectFromServer();
        return Answer::done;
    }
    return channel.state() == QLocalSocket::UnconnectedState ||
                   channel.waitForDisconnected(quit_timeout_ms)
               ? Answer::done
               : Answer::no_answer;
}
