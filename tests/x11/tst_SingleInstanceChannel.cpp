// The single-instance channel inside the program: where its socket may live (only in a folder that
// the user alone can reach) and that the connections it accepts are bounded and given back.
#include "app/SingleApplication.h"
#include "platform/UserScope.h"
#include "support/TemporaryHome.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTest>

#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t another_user = 65534;
// As many connections as the program keeps open at once.
constexpr int most_open_connections = 16;

int open_connections() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return qApp->findChildren<QLocalSocket*>().size();
}

std::unique_ptr<QLocalSocket> connected_client() {
    auto client = std::make_unique<QLocalSocket>();
    client->connectToServer(SingleApplication::instance_key());
    return client->waitForConnected(1000) ? std::move(client) : nullptr;
}

// The channel's folder as the test expects it: the user's own, closed to everyone else.
bool is_private(const QString& folder) {
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

} // namespace

class TestSingleInstanceChannel : public QObject {
    Q_OBJECT

private slots:
    void channel_lives_in_a_private_folder_data();
    void channel_lives_in_a_private_folder();
    void a_folder_of_another_user_is_never_used();
    void a_socket_of_another_user_in_the_folder_is_removed();
    void accepted_connections_are_released();
    void an_oversized_request_is_cut_off_at_once();
    void idle_connections_are_bounded();
};

void TestSingleInstanceChannel::channel_lives_in_a_private_folder_data() {
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("runtime_trusted");
    QTest::newRow("private runtime folder") << "private" << true;
    QTest::newRow("runtime folder open to others") << "open" << false;
    if (::geteuid() == 0) {
        QTest::newRow("runtime folder of another user") << "foreign" << false;
    }
    QTest::newRow("runtime folder behind a link") << "link" << false;
    QTest::newRow("no runtime folder") << "unset" << false;
    QTest::newRow("relative runtime folder") << "relative" << false;
}

void TestSingleInstanceChannel::channel_lives_in_a_private_folder() {
    QFETCH(QString, runtime);
    QFETCH(bool, runtime_trusted);
    TemporaryHome home;
    const QString runtime_folder = home.path() + QStringLiteral("/runtime");
    if (runtime == QLatin1String("open")) {
        QVERIFY(::chmod(QFile::encodeName(runtime_folder).constData(), 0755) == 0);
    } else if (runtime == QLatin1String("foreign")) {
        QVERIFY(::chown(QFile::encodeName(runtime_folder).constData(), another_user, 0) == 0);
    } else if (runtime == QLatin1String("link")) {
        const QString link = home.path() + QStringLiteral("/runtime-link");
        QVERIFY(QFile::link(runtime_folder, link));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(link));
    } else if (runtime == QLatin1String("unset")) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (runtime == QLatin1String("relative")) {
        qputenv("XDG_RUNTIME_DIR", "runtime");
    }

    QString problem;
    const QString channel = UserScope::per_user_channel(QStringLiteral("Key"), &problem);
    const QString folder =
        (runtime_trusted ? runtime_folder : home.path() + "/.cache") + "/tintara";
    QCOMPARE(channel, folder + QStringLiteral("/Key"));
    QVERIFY(problem.isEmpty());
    QVERIFY(is_private(folder));
}

void TestSingleInstanceChannel::a_folder_of_another_user_is_never_used() {
    if (::geteuid() != 0) {
        QSKIP("needs root to give a folder to another user");
    }
    TemporaryHome home;
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = home.path() + QStringLiteral("/.cache/tintara");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chown(QFile::encodeName(folder).constData(), another_user, 0) == 0);

    QString problem;
    QCOMPARE(UserScope::per_user_channel(QStringLiteral("Key"), &problem), QString());
    QVERIFY2(problem.contains(folder) && problem.contains(QStringLiteral("another user")),
             qPrintable(problem));
}

// Left there while the folder was open to others, say by an older version: it would answer for
// the user's running copy.
void TestSingleInstanceChannel::a_socket_of_another_user_in_the_folder_is_removed() {
    if (::geteuid() != 0) {
        QSKIP("needs root to give a file to another user");
    }
    TemporaryHome home;
    const QString folder = home.path() + QStringLiteral("/runtime/tintara");
    QVERIFY(QDir().mkpath(folder));
    const QString stray = folder + QStringLiteral("/Key");
    QVERIFY(QFile::link(QStringLiteral("/nowhere"), stray));
    QVERIFY(::lchown(QFile::encodeName(stray).constData(), another_user, 0) == 0);

    QCOMPARE(UserScope::per_user_channel(QStringLiteral("Key")), stray);
    QVERIFY(!QFileInfo(stray).isSymLink());
}

void TestSingleInstanceChannel::accepted_connections_are_released() {
    const QString key = SingleApplication::instance_key();
    QVERIFY(!key.isEmpty());
    const auto open_connections = [] {
        return qApp->findChildren<QLocalSocket*>().size();
    };
    const int before = open_connections();
    QLocalSocket held;
    held.connectToServer(key);
    QVERIFY(held.waitForConnected(1000));
    QVERIFY2(wait_for([&] {
                 QCoreApplication::processEvents();
                 return open_connections() == before + 1;
             }),
             "an open connection is the program's until the other side hangs up");
    held.disconnectFromServer();
    for (int i = 0; i < 200; ++i) {
        QLocalSocket client;
        client.connectToServer(key);
        QVERIFY(client.waitForConnected(1000));
        QCoreApplication::processEvents();
        client.disconnectFromServer();
    }
    QVERIFY(wait_for([&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return open_connections() <= before;
    }));
}

// A request longer than any line is cut off as it arrives, not left to the time-out that ends an
// idle connection: one accepted earlier, and so closer to its time-out, is still open after it.
void TestSingleInstanceChannel::an_oversized_request_is_cut_off_at_once() {
    QVERIFY(wait_for([] { return open_connections() == 0; }));
    const std::unique_ptr<QLocalSocket> idle = connected_client();
    QVERIFY(idle);
    QVERIFY(wait_for([] { return open_connections() == 1; }));
    const std::unique_ptr<QLocalSocket> flood = connected_client();
    QVERIFY(flood);
    QVERIFY(wait_for([] { return open_connections() == 2; }));

    flood->write(QByteArray(100, 'x'));
    QVERIFY(flood->waitForBytesWritten(1000));

    QVERIFY(wait_for([&] {
        open_connections();
        return flood->state() == QLocalSocket::UnconnectedState;
    }));
    QCOMPARE(idle->state(), QLocalSocket::ConnectedState);
    QCOMPARE(open_connections(), 1);
}

// Idle connections once piled up until the program ran out of descriptors and its channel closed
// for good. Beyond a few they are refused, and each is closed when it sends no line in time.
void TestSingleInstanceChannel::idle_connections_are_bounded() {
    QVERIFY(wait_for([] { return open_connections() == 0; }));
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < 2 * most_open_connections; ++i) {
        clients.push_back(connected_client());
        QVERIFY(clients.back());
    }
    const auto closed = [&clients] {
        open_connections();
        int count = 0;
        for (const auto& client : clients) {
            count += client->state() == QLocalSocket::UnconnectedState ? 1 : 0;
        }
        return count;
    };

    QVERIFY(wait_for([&] { return closed() == most_open_connections; }));
    QCOMPARE(open_connections(), most_open_connections);
    QVERIFY(wait_for([&] { return closed() == 2 * most_open_connections; }));
    QCOMPARE(open_connections(), 0);
}

// The application object is built once, in a home of the test's own, as the program builds it.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TemporaryHome home;
    QCoreApplication::setApplicationName(QStringLiteral("Tintara"));
    QCoreApplication::setOrganizationName(QStringLiteral("TintaraTechnology"));
    SingleApplication application(argc, argv);
    TestSingleInstanceChannel test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_SingleInstanceChannel.moc"
