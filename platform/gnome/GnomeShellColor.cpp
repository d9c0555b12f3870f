#include "platform/gnome/GnomeShellColor.h"

#include "platform/x11/BusProperty.h"
#include "platform/x11/CorrectionBus.h"

#include "platform/MessageBoxApi.h"
#include "platform/gnome/GnomeExtensionInstaller.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QThread>

#include <cmath>

namespace {

const QString shell_service = QStringLiteral("org.gnome.Shell");
const QString extension_service = QStringLiteral(TINTARA_GNOME_BUS_NAME);
const QString extension_path = QStringLiteral(TINTARA_GNOME_OBJECT_PATH);
const QString connection_name = QStringLiteral("tintara-gnome-shell");
constexpr int oldest_supported_shell = 43;
constexpr int call_timeout_ms = 5000;
constexpr int shell_answer_timeout_ms = 10000;
// GNOME Shell takes the extension's bus name a moment after enabling it.
constexpr int start_timeout_ms = 2000;
// GNOME Shell's numbers for an extension's state.
constexpr int extension_disabled = 2;
constexpr int extension_error = 3;
constexpr int extension_out_of_date = 4;
constexpr int extension_initialized = 6;

// The session bus's address, or nothing when there is none: without an address the D-Bus library
// would try to start a bus of its own, which is no help here.
int shell_major_version(QDBusConnection& bus) {
    const std::optional<QVariant> version =
        BusProperty::read(bus, shell_service, QStringLiteral("/org/gnome/Shell"),
                          QStringLiteral("ShellVersion"), call_timeout_ms);
    return version ? version->toString().section(QLatin1Char('.'), 0, 0).toInt() : 0;
}

// GNOME Shell takes its bus name before it answers on it; a program started with the session may
// ask in between.
int wait_for_shell_version(QDBusConnection& bus) {
    const QDeadlineTimer deadline(shell_answer_timeout_ms);
    int major = shell_major_version(bus);
    while (major == 0 && !deadline.hasExpired()) {
        QThread::msleep(100);
        major = shell_major_version(bus);
    }
    return major;
}

} // namespace

GnomeShellColor::GnomeShellColor() {
    qDBusRegisterMetaType<QList<double>>();
    qDBusRegisterMetaType<QList<int>>();
}

GnomeShellColor::~GnomeShellColor() {
    if (bus) {
        QDBusConnection::disconnectFromBus(connection_name);
    }
}

GnomeShellColor& GnomeShellColor::shared() {
    static GnomeShellColor color;
    return color;
}

bool GnomeShellColor::connect_to_bus() {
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
    // A GNOME Shell that restarts (or an extension enabled later) gets the correction back.
    watcher = std::make_unique<QDBusServiceWatcher>(extension_service, *bus,
                                                    QDBusServiceWatcher::WatchForOwnerChange);
    connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
            &GnomeShellColor::on_extension_owner_changed);
    bus->connect(extension_service, extension_path, extension_service,
                 QStringLiteral("ShortcutActivated"), this, SLOT(on_shortcut_activated()));
    return true;
}

QDBusConnection* GnomeShellColor::connection() {
    return connect_to_bus() ? bus.get() : nullptr;
}

bool GnomeShellColor::extension_runs() {
    return connect_to_bus() && bus->interface()->isServiceRegistered(extension_service).value();
}

GnomeShellColor::Availability GnomeShellColor::prepare() {
    if (!connect_to_bus() || !bus->interface()->isServiceRegistered(shell_service).value()) {
        return Availability::absent;
    }
    const int shell_major = wait_for_shell_version(*bus);
    if (shell_major < oldest_supported_shell) {
        if (shell_major == 0) {
            qWarning() << "GNOME Shell does not tell its version; its extension is not used";
        } else {
            qWarning() << "GNOME Shell" << shell_major << "is too old for the program's extension";
        }
        return Availability::absent;
    }
    // Once it runs, whatever the user chose allows it.
    if (!extension_runs()) {
        hindrance = find_hindrance(shell_major);
        if (hindrance != Hindrance::none) {
            return Availability::awaiting_user;
        }
    }
    const GnomeExtensionInstaller installer(shell_major);
    const int state = extension_state();
    const bool unloadable = state == extension_error || state == extension_out_of_date;
    if (!installer.system_copy_serves() && !installer.install_for_user(unloadable) &&
        !extension_runs()) {
        return Availability::absent;
    }
    if (installer.enable(*bus)) {
        const QDeadlineTimer deadline(start_timeout_ms);
        while (!extension_runs() && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
    }
    if (extension_runs()) {
        return Availability::ready;
    }
    hindrance = GnomeExtensionInstaller::user_extensions_switched_off()
                    ? Hindrance::user_extensions_off
                    : Hindrance::awaiting_login;
    return Availability::awaiting_user;
}

GnomeShellColor::Hindrance GnomeShellColor::find_hindrance(int shell_major) {
    const GnomeExtensionInstaller installer(shell_major);
    running_shell = shell_major;
    newest_declared_shell = installer.newest_declared_shell();
    if (!installer.shell_accepts_version() && shell_major > newest_declared_shell) {
        return Hindrance::shell_too_new;
    }
    if (GnomeExtensionInstaller::switched_off_by_user()) {
        return Hindrance::switched_off_by_user;
    }
    return Hindrance::none;
}

// GNOME Shell's own numbers for an extension's state.
int GnomeShellColor::extension_state() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        shell_service, QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
    call << GnomeExtensionInstaller::uuid();
    const QDBusReply<QVariantMap> info = bus->call(call, QDBus::Block, call_timeout_ms);
    return info.isValid() ? info.value().value(QStringLiteral("state")).toInt() : 0;
}

void GnomeShellColor::explain_once() {
    if (hindrance == explained || hindrance == Hindrance::none) {
        return;
    }
    explained = hindrance;
    qWarning().noquote() << explanation();
    MessageBoxApi::current().show_warning(
        explanation().toStdString(),
        QCoreApplication::translate("GnomeShellColor", "Quellon Color Effects").toStdString());
}

QString GnomeShellColor::explanation() const {
    switch (hindrance) {
    case Hindrance::awaiting_login:
        return QCoreApplication::translate(
            "GnomeShellColor", "Log out and back in once to let Tintara correct the screen");
    case Hindrance::switched_off_by_user:
        return QCoreApplication::translate(
            "GnomeShellColor",
            "The Tintara extension is turned off in GNOME, so Tintara cannot correct the "
            "screen.\nTo correct it, turn on Tintara in the Extensions app.");
    case Hindrance::user_extensions_off:
        return QCoreApplication::translate(
            "GnomeShellColor",
            "Extensions are turned off in GNOME, so Tintara cannot correct the screen.\nTo "
            "correct it, turn on Extensions in the Extensions app.");
    case Hindrance::shell_too_new:
        return QCoreApplication::translate(
                   "GnomeShellColor",
                   "This version of Tintara's extension is made for GNOME Shell %1 and older; "
                   "GNOME Shell %2 does not load it, so Tintara cannot correct the screen.\nA "
                   "newer Tintara will.")
            .arg(newest_declared_shell)
            .arg(running_shell);
    case Hindrance::none:
        break;
    }
    return {};
}

bool GnomeShellColor::apply(const Matrix3& new_matrix) {
    if (!new_matrix.is_finite()) {
        qWarning() << "Refusing a colour matrix with entries that are not numbers";
        return false;
    }
    matrix = new_matrix;
    has_matrix = true;
    return send_correction();
}

bool GnomeShellColor::send_correction() {
    const QString owner =
        connect_to_bus() ? bus->interface()->serviceOwner(extension_service).value() : QString();
    if (owner.isEmpty()) {
        delivered.reset();
        return false;
    }
    if (!has_matrix) {
        return true;
    }
    if (delivered && delivered->extension_owner == owner && delivered->matrix.m == matrix.m &&
        delivered->ignored_monitors == ignored_monitors) {
        return true;
    }
    const QList<int> ignored(ignored_monitors.begin(), ignored_monitors.end());
    if (!call_extension(
            QStringLiteral("SetCorrection"),
            {QVariant::fromValue(CorrectionBus::entries(matrix)), QVariant::fromValue(ignored)})) {
        delivered.reset();
        return false;
    }
    delivered = Delivered{owner, matrix, ignored_monitors};
    return true;
}

bool GnomeShellColor::call_extension(const QString& method, const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(extension_service, extension_path,
                                                       extension_service, method);
    call.setArguments(arguments);
    const QDBusMessage reply = bus->call(call, QDBus::Block, call_timeout_ms);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "GNOME Shell extension refused" << method << ":"
                             << reply.errorMessage();
        return false;
    }
    return true;
}

void GnomeShellColor::uninitialize() {
    if (has_matrix && extension_runs()) {
        call_extension(QStringLiteral("Reset"), {});
    }
    has_matrix = false;
    delivered.reset();
    matrix = Matrix3::identity();
}

Matrix3 GnomeShellColor::current_matrix() const {
    return has_matrix ? matrix : Matrix3::identity();
}

void GnomeShellColor::set_ignored_monitors(const std::vector<int>& one_based_monitor_numbers) {
    ignored_monitors = one_based_monitor_numbers;
    if (has_matrix) {
        send_correction();
    }
}

bool GnomeShellColor::offers_shortcut() {
    return extension_runs();
}

bool GnomeShellColor::start_shortcut(std::function<void()> on_pressed) {
    shortcut_handler = std::move(on_pressed);
    return extension_runs() && call_extension(QStringLiteral("SetShortcutEnabled"), {true});
}

void GnomeShellColor::stop_shortcut() {
    if (shortcut_handler && extension_runs()) {
        call_extension(QStringLiteral("SetShortcutEnabled"), {false});
    }
    shortcut_handler = nullptr;
}

void GnomeShellColor::on_shortcut_activated() {
    if (shortcut_handler) {
        shortcut_handler();
    }
}

// The extension starts afresh when it comes back, even under a bus name owner it had before (it
// was turned off and on again in the same GNOME Shell).
void GnomeShellColor::on_extension_owner_changed(const QString&, const QString&,
                                                 const QString& new_owner) {
    delivered.reset();
    if (!new_owner.isEmpty()) {
        hindrance = Hindrance::none;
        on_extension_started();
    }
    emit correction_holder_changed();
    // Said before the tray icon comes back: showing it may wait on a notification area that
    // GNOME Shell is restarting along with the extension.
    if (new_owner.isEmpty() && has_matrix) {
        explain_departure();
    }
    emit extension_presence_changed(!new_owner.isEmpty());
}

// A GNOME Shell that restarts or ends takes the extension with it; that needs no word. GNOME Shell
// itself is asked: the settings that record the user's choice reach their store a moment later.
void GnomeShellColor::explain_departure() {
    const int state = extension_state();
    if (state != extension_disabled && state != extension_initialized) {
        return;
    }
    hindrance = user_extensions_enabled() ? Hindrance::switched_off_by_user
                                          : Hindrance::user_extensions_off;
    explain_once();
}

bool GnomeShellColor::user_extensions_enabled() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        shell_service, QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.gnome.Shell.Extensions") << QStringLiteral("UserExtensionsEnabled");
    const QDBusMessage reply = bus->call(call, QDBus::Block, call_timeout_ms);
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
           qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
}

void GnomeShellColor::on_extension_started() {
    send_correction();
    if (shortcut_handler) {
        call_extension(QStringLiteral("SetShortcutEnabled"), {true});
    }
}
