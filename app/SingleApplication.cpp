#include "app/SingleApplication.h"

#include "platform/UserScope.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <cstdlib>

namespace {

constexpr int probe_timeout_ms = 1000;
// Quitting saves the settings and puts the screen's colours back; that takes well under this.
constexpr int quit_timeout_ms = 10000;
// Every start and --quit writes its line as soon as it is connected; a connection that has sent
// none by then is idle, and is closed so that idle connections cannot use up the descriptors.
constexpr int line_timeout_ms = 5000;
constexpr int most_open_connections = 16;
// While the system has no descriptor to spare for listening.
constexpr int listen_retry_ms = 1000;
constexpr int claim_poll_ms = 20;
// A copy that is starting holds its claim, and may already correct the screen, a moment before it
// listens on its channel.
constexpr int starting_copy_grace_ms = 5000;

bool connect_to_running_copy(QLocalSocket& channel, const QString& key) {
    if (key.isEmpty()) {
        return false;
    }
    channel.abort();
    channel.connectToServer(key, QIODevice::ReadWrite);
    return channel.waitForConnected(probe_timeout_ms);
}

const QByteArray show_line = QByteArrayLiteral("show\n");
const QByteArray quit_line = QByteArrayLiteral("quit\n");

} // namespace

SingleApplication::SingleApplication(int& argc, char** argv)
    : QApplication(argc, argv) {
    QString problem;
    const QString key = UserScope::per_user_channel(plain_key(), &problem);
    const UserScope::Claim claim = UserScope::claim_single_instance(plain_key());
    if (key.isEmpty()) {
        qWarning().noquote() << "Tintara has no private place for its single-instance channel:"
                             << problem + QLatin1Char('.')
                             << (claim == UserScope::Claim::claimed
                                     ? "Further starts are still turned away, but neither they "
                                       "nor --quit can reach this copy."
                                     : "");
    }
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
        server->removeEventFilter(this);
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
    channel_key = key;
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
        return;
    }
    connect(server, SIGNAL(newConnection()), this, SLOT(slotConnectionEstablished()));
    listen_retry = new QTimer(this);
    listen_retry->setSingleShot(true);
    connect(listen_retry, &QTimer::timeout, this, &SingleApplication::listen_again);
    watch_listening_socket();
}

// The server stops listening for good when it fails to accept a connection (when the process has
// run out of descriptors, say), and tells nobody: it still calls itself listening, but has closed
// its socket, removed its name, and let go of its socket notifier. The notifier's end is the sign.
void SingleApplication::watch_listening_socket() {
    // A notifier of the closed socket may still wait for its deletion beside the new one.
    const auto notifiers =
        server->findChildren<QSocketNotifier*>(QString(), Qt::FindDirectChildrenOnly);
    for (QSocketNotifier* notifier : notifiers) {
        connect(notifier, &QObject::destroyed, this, &SingleApplication::channel_closed,
                Qt::UniqueConnection);
    }
}

// A name removed by anything else is taken back the same way.
void SingleApplication::channel_closed() {
    if (listening_again || listen_retry->isActive() || QFileInfo::exists(channel_key)) {
        return;
    }
    qWarning().noquote() << "Tintara's single-instance channel" << channel_key
                         << "stopped listening (" + server->errorString() +
                                "); it listens again as soon as it can.";
    listen_retry->start(0);
}

void SingleApplication::listen_again() {
    listening_again = true;
    server->close();
    QLocalServer::removeServer(channel_key);
    const bool listening = server->listen(channel_key);
    listening_again = false;
    if (listening) {
        qInfo().noquote() << "Tintara listens on its single-instance channel again.";
        watch_listening_socket();
        return;
    }
    listen_retry->start(listen_retry_ms);
}

// Accepted connections are bounded in number and in how long they may stay without a line, so
// that no client, however many it opens, can take the descriptors the program needs.
void SingleApplication::slotConnectionEstablished() {
    while (QLocalSocket* connection = server->nextPendingConnection()) {
        if (open_connections >= most_open_connections) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        ++open_connections;
        connect(connection, &QObject::destroyed, this, [this] { --open_connections; });
        // Released as soon as the other side hangs up, however many starts knock.
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        auto* line_deadline = new QTimer(connection);
        line_deadline->setObjectName(QStringLiteral("line deadline"));
        line_deadline->setSingleShot(true);
        connect(line_deadline, &QTimer::timeout, connection, [connection] {
            connection->abort();
            connection->deleteLater();
        });
        line_deadline->start(line_timeout_ms);
        connect(connection, &QLocalSocket::readyRead, this,
                [this, connection] { read_request(connection); });
    }
}

// Anything but a known line is ignored: the channel is the user's own, but a stray client must
// not be able to do more than these two things. A quit request keeps its connection open until
// the program has ended, which is how --quit learns that it has.
void SingleApplication::read_request(QLocalSocket* connection) {
    while (connection->canReadLine()) {
        const QByteArray line = connection->readLine(64);
        if (line == show_line) {
            emit showUp();
        } else if (line == quit_line) {
            connection->findChild<QTimer*>(QStringLiteral("line deadline"))->stop();
            emit quit_requested();
        }
    }
    if (connection->bytesAvailable() > 64) {
        connection->abort();
        connection->deleteLater();
    }
}

// For quit the connection stays open until the running copy has ended, so the caller returns only
// once it is gone. Where no channel can be reached, the claim tells whether a copy runs anyway.
SingleApplication::Answer SingleApplication::ask_running_copy(Request request) {
    const QString key = instance_key();
    QLocalSocket channel;
    const QDeadlineTimer grace(starting_copy_grace_ms);
    while (!connect_to_running_copy(channel, key)) {
        if (!UserScope::claim_held_elsewhere(plain_key())) {
            return Answer::not_running;
        }
        if (key.isEmpty() || grace.hasExpired()) {
            return Answer::unreachable;
        }
        QThread::msleep(claim_poll_ms);
    }
    channel.write(request == Request::quit ? quit_line : show_line);
    if (!channel.waitForBytesWritten(probe_timeout_ms)) {
        return Answer::no_answer;
    }
    if (request == Request::show) {
        channel.disconnectFromServer();
        return Answer::done;
    }
    return wait_for_end(channel);
}

// The channel closes as the running copy ends, or when it drops the connection for another
// reason; only the claim let go tells that the copy has really ended.
SingleApplication::Answer SingleApplication::wait_for_end(QLocalSocket& channel) {
    const QDeadlineTimer deadline(quit_timeout_ms);
    if (channel.state() != QLocalSocket::UnconnectedState &&
        !channel.waitForDisconnected(static_cast<int>(deadline.remainingTime()))) {
        return Answer::no_answer;
    }
    while (UserScope::claim_held_elsewhere(plain_key())) {
        if (deadline.hasExpired()) {
            return Answer::no_answer;
        }
        QThread::msleep(claim_poll_ms);
    }
    return Answer::done;
}
