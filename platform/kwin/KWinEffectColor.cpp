#include "platform/kwin/KWinEffectColor.h"

#include "platform/x11/CorrectionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

const QString kwin_service = QStringLiteral("org.kde.KWin");
const QString effect_service = QStringLiteral(TINTARA_KWIN_BUS_NAME);
const QString effect_interface = QStringLiteral(TINTARA_KWIN_INTERFACE);
const QString effect_path = QStringLiteral(TINTARA_KWIN_OBJECT_PATH);
const QString effect_id = QStringLiteral(TINTARA_KWIN_EFFECT_ID);
const QString connection_name = QStringLiteral("tintara-kwin");
constexpr int call_timeout_ms = 5000;
// KWin loads an effect at once, but a KWin that has just restarted may take a moment.
constexpr int start_timeout_ms = 2000;
// A starting KWin takes its bus name before it offers its effects: it is asked again until the
// effect runs, for a few seconds.
constexpr int load_retry_interval_ms = 100;
constexpr int load_attempts = 50;

// The session bus's address, or nothing when there is none: without an address the D-Bus library
// would try to start a bus of its own, which is no help here.
} // namespace

KWinEffectColor::KWinEffectColor()
    : load_retry(std::make_unique<QTimer>()) {
    qDBusRegisterMetaType<QList<double>>();
    qDBusRegisterMetaType<QList<int>>();
    load_retry->setInterval(load_retry_interval_ms);
    connect(load_retry.get(), &QTimer::timeout, this, &KWinEffectColor::retry_loading);
}

KWinEffectColor::~KWinEffectColor() {
    if (bus) {
        QDBusConnection::disconnectFromBus(connection_name);
    }
}

KWinEffectColor& KWinEffectColor::shared() {
    static KWinEffectColor color;
    return color;
}

bool KWinEffectColor::connect_to_bus() {
    if (bus) {
        return bus->isConnected();
    }
    const QString address = CorrectionBus::session_address();
    if (address.isEmpty()) {
        return false;
    }
    bus =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, connection_name));
    if (!bus->isConnected()) {
        return false;
    }
    watcher = std::make_unique<QDBusServiceWatcher>(effect_service, *bus,
                                                    QDBusServiceWatcher::WatchForOwnerChange);
    watcher->addWatchedService(kwin_service);
    connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            &KWinEffectColor::on_owner_changed);
    bus->connect(effect_service, effect_path, effect_interface, QStringLiteral("ShortcutActivated"),
                 this, SLOT(on_shortcut_activated()));
    return true;
}

bool KWinEffectColor::is_running(const QString& service) {
    return connect_to_bus() && bus->interface()->isServiceRegistered(service).value();
}

bool KWinEffectColor::load_effect() {
    QDBusMessage call = QDBusMessage::createMethodCall(kwin_service, QStringLiteral("/Effects"),
                                                       QStringLiteral("org.kde.kwin.Effects"),
                                                       QStringLiteral("loadEffect"));
    call << effect_id;
    const QDBusMessage reply = bus->call(call, QDBus::Block, call_timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "KWin did not load the effect" << effect_id << ":"
                             << reply.errorMessage();
        return false;
    }
    if (!reply.arguments().value(0).toBool()) {
        qWarning().noquote() << "KWin has no effect" << effect_id
                             << "for its version: install the tintara-kwin package built for it";
        return false;
    }
    return true;
}

// KWin loads the effects enabled in its settings at login; its own tool writes the setting, so
// the rest of the user's KWin settings stay exactly as they are.
void KWinEffectColor::enable_at_login() {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("kwriteconfig6"));
    if (tool.isEmpty()) {
        qWarning() << "kwriteconfig6 is missing: KWin will not load the program's effect at the "
                      "next login until the program starts";
        return;
    }
    const int status = QProcess::execute(
        tool, {QStringLiteral("--file"), QStringLiteral("kwinrc"), QStringLiteral("--group"),
               QStringLiteral("Plugins"), QStringLiteral("--key"),
               effect_id + QStringLiteral("Enabled"), QStringLiteral("true")});
    if (status != 0) {
        qWarning() << "kwriteconfig6 could not enable the program's KWin effect at login";
    }
}

bool KWinEffectColor::wait_for_effect() {
    const QDeadlineTimer deadline(start_timeout_ms);
    while (!is_running(effect_service) && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    return is_running(effect_service);
}

bool KWinEffectColor::prepare() {
    if (!is_running(kwin_service)) {
        return false;
    }
    if (!is_running(effect_service) && !load_effect()) {
        return false;
    }
    enable_at_login();
    if (!wait_for_effect()) {
        qWarning().noquote() << "KWin runs but its effect" << effect_id
                             << "did not start; is the tintara-kwin package installed for this "
                                "KWin version?";
        return false;
    }
    in_use = true;
    return true;
}

bool KWinEffectColor::apply(const Matrix3& new_matrix, const std::vector<int>& ignored) {
    if (has_matrix && sent && new_matrix.m == matrix.m && ignored == ignored_monitors) {
        return true;
    }
    matrix = new_matrix;
    ignored_monitors = ignored;
    has_matrix = true;
    sent = send_correction();
    return sent;
}

bool KWinEffectColor::send_correction() {
    if (!has_matrix || !is_running(effect_service)) {
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        effect_service, effect_path, effect_interface, QStringLiteral("SetCorrection"));
    const QList<int> ignored(ignored_monitors.begin(), ignored_monitors.end());
    call.setArguments(
        {QVariant::fromValue(CorrectionBus::entries(matrix)), QVariant::fromValue(ignored)});
    const QDBusMessage reply = bus->call(call, QDBus::Block, call_timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "The KWin effect refused the correction:" << reply.errorMessage();
        return false;
    }
    return true;
}

void KWinEffectColor::uninitialize() {
    if (sent && is_running(effect_service)) {
        bus->call(QDBusMessage::createMethodCall(effect_service, effect_path, effect_interface,
                                                 QStringLiteral("Reset")),
                  QDBus::Block, call_timeout_ms);
    }
    has_matrix = false;
    sent = false;
    in_use = false;
    matrix = Matrix3::identity();
}

bool KWinEffectColor::offers_shortcut() {
    return in_use && is_running(effect_service);
}

void KWinEffectColor::start_shortcut(std::function<void()> on_pressed) {
    shortcut_handler = std::move(on_pressed);
}

void KWinEffectColor::stop_shortcut() {
    shortcut_handler = nullptr;
}

void KWinEffectColor::on_shortcut_activated() {
    if (shortcut_handler) {
        shortcut_handler();
    }
}

// A new owner of the effect's name is an effect that knows nothing of the correction yet.
void KWinEffectColor::on_owner_changed(const QString& service, const QString&,
                                       const QString& new_owner) {
    sent = false;
    if (new_owner.isEmpty()) {
        return;
    }
    if (service == effect_service) {
        sent = send_correction();
    } else {
        on_kwin_started();
    }
}

// A KWin restarted after a crash loads the effects enabled at login, this one among them; asking
// again covers a KWin started with other settings.
void KWinEffectColor::on_kwin_started() {
    if (has_matrix) {
        load_attempts_left = load_attempts;
        load_retry->start();
    }
}

void KWinEffectColor::retry_loading() {
    if (is_running(effect_service) || --load_attempts_left <= 0 || !is_running(kwin_service)) {
        load_retry->stop();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kwin_service, QStringLiteral("/Effects"),
                                                       QStringLiteral("org.kde.kwin.Effects"),
                                                       QStringLiteral("loadEffect"));
    call << effect_id;
    bus->asyncCall(call, load_retry_interval_ms);
}
