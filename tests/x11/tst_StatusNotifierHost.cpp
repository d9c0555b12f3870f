// The program on a desktop whose notification area is a StatusNotifier host (a watcher on the
// session bus) rather than an X11 tray: a private session bus with a small watcher that lists the
// program's icon, misses its first registration, or never lists it.
#include "color/ColorPellix.h"
#include "support/ProgramUnderTest.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

const QString watcher_service = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString adjustment_title = QStringLiteral("Tintara");
const char* const watcher_flag = "--fake-watcher";
const QString missing_icon_box_title = QStringLiteral("Tintara icon not shown");
// The program's own check comes a few seconds after start, its second look as long after that.
constexpr int settle_ms = 9000;

} // namespace

// The watcher's side of the StatusNotifier protocol, as far as a host and an item use it. It
// lists every registration after the first `registrations_missed` ones.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered_items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)

public:
    explicit FakeWatcher(int missed)
        : registrations_missed(missed) {}

    QStringList registered_items() const { return items; }
    bool host_registered() const { return true; }
    int protocol_version() const { return 0; }

public slots:
    // Each registration is told on the standard output, for the test to count.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        std::puts("registration");
        std::fflush(stdout);
        if (++registrations <= registrations_missed) {
            return;
        }
        const QString item =
            service.startsWith(QLatin1Char('/')) ? message.service() + service : service;
        if (!items.contains(item)) {
            items << item;
            emit StatusNotifierItemRegistered(item);
        }
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    const int registrations_missed;
    int registrations = 0;
    QStringList items;
};

// The watcher runs in a process of its own: the test waits for the program by polling, and a
// watcher in the test's process would not answer meanwhile. Arguments: the bus's address and the
// number of registrations it misses.
int run_fake_watcher(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 4) {
        return EXIT_FAILURE;
    }
    FakeWatcher watcher(std::atoi(argv[3]));
    QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[2]), QStringLiteral("watcher"));
    if (!bus.isConnected() ||
        !bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(watcher_service)) {
        return EXIT_FAILURE;
    }
    std::puts("ready");
    std::fflush(stdout);
    return application.exec();
}

class TestStatusNotifierHost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void icon_the_host_does_not_list_registers_again_then_gives_the_window_data();
    void icon_the_host_does_not_list_registers_again_then_gives_the_window();

private:
    bool start_bus(int registrations_missed);

    int registrations();

    TemporaryHome home;
    QProcess bus_daemon;
    QString bus_address;
    QProcess watcher;
};

void TestStatusNotifierHost::initTestCase() {
    QVERIFY(VirtualDisplay::main_display()->add_ctm_property());
}

void TestStatusNotifierHost::init() {
    home.write_settings({{QStringLiteral("Mode"), ColorPellix::deuteranopia},
                         {QStringLiteral("UseKeyboardShortcuts"), false}});
}

void TestStatusNotifierHost::cleanup() {
    watcher.kill();
    watcher.waitForFinished();
    bus_daemon.kill();
    bus_daemon.waitForFinished();
}

bool TestStatusNotifierHost::start_bus(int registrations_missed) {
    bus_daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"),
                      QStringLiteral("--print-address=1")});
    if (!bus_daemon.waitForReadyRead(10000)) {
        return false;
    }
    bus_address = QString::fromLocal8Bit(bus_daemon.readLine()).trimmed();
    watcher.start(
        QCoreApplication::applicationFilePath(),
        {QString::fromLatin1(watcher_flag), bus_address, QString::number(registrations_missed)});
    return watcher.waitForReadyRead(10000) && watcher.readLine().trimmed() == "ready";
}

int TestStatusNotifierHost::registrations() {
    watcher.waitForReadyRead(100);
    return static_cast<int>(watcher.readAll().count("registration"));
}

void TestStatusNotifierHost::
    icon_the_host_does_not_list_registers_again_then_gives_the_window_data() {
    QTest::addColumn<int>("registrations_missed");
    QTest::addColumn<int>("registrations");
    QTest::addColumn<bool>("window_offered");
    QTest::newRow("listed at once") << 0 << 1 << false;
    QTest::newRow("first registration missed") << 1 << 2 << false;
    QTest::newRow("never listed") << 1000 << 2 << true;
}

void TestStatusNotifierHost::icon_the_host_does_not_list_registers_again_then_gives_the_window() {
    QFETCH(int, registrations_missed);
    QFETCH(int, registrations);
    QFETCH(bool, window_offered);
    QVERIFY(start_bus(registrations_missed));
    QProcessEnvironment environment = VirtualDisplay::main_display()->environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_address);
    ProgramUnderTest program(environment);
    QVERIFY(program.start());

    if (window_offered) {
        QVERIFY2(!program.wait_for_windows(missing_icon_box_title, settle_ms).isEmpty(),
                 qPrintable(program.output()));
        QCOMPARE(program.wait_for_own_windows(adjustment_title).size(), 1);
    } else {
        QThread::msleep(settle_ms);
        QVERIFY2(program.wait_for_own_windows(adjustment_title, 0).isEmpty(),
                 qPrintable(program.output()));
        QVERIFY(program.wait_for_windows(missing_icon_box_title, 0).isEmpty());
    }
    QCOMPARE(this->registrations(), registrations);
    QVERIFY(program.is_running());
}

TINTARA_X11_TEST_MAIN_WITH_HELPER(TestStatusNotifierHost, watcher_flag, run_fake_watcher)
#include "tst_StatusNotifierHost.moc"
