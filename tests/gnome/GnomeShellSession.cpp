#include "gnome/GnomeShellSession.h"

#include "support/WaitFor.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {

const QString helper_uuid = QStringLiteral("tintara-test-helper@tintara.example");
const QString helper_service = QStringLiteral("example.tintara.TestHelper");
const QString helper_path = QStringLiteral("/example/tintara/TestHelper");
const QString extension_service = QStringLiteral("example.tintara.Tintara.ScreenColor");
const QString helper_source = QStringLiteral(TINTARA_SOURCE_DIR "/tests/gnome/helper/");
const QString extension_build = QStringLiteral(TINTARA_BUILD_DIR "/gnome-shell-extension/");
constexpr int start_timeout_ms = 20000;

QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool write_text(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

} // namespace

GnomeShellSession::GnomeShellSession(Options options_)
    : options(options_)
    , chroot(qEnvironmentVariable("TINTARA_GNOME_CHROOT")) {}

GnomeShellSession::~GnomeShellSession() {
    connection.reset();
    QDBusConnection::disconnectFromBus(home());
    for (auto it = processes.rbegin(); it != processes.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(3000)) {
            (*it)->kill();
            (*it)->waitForFinished(3000);
        }
    }
}

QProcess* GnomeShellSession::launch(const QString& program, const QStringList& arguments,
                                    bool in_root) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(home() + QStringLiteral("/") + QFileInfo(program).fileName() +
                                   QStringLiteral(".log"));
    if (in_root && !chroot.isEmpty()) {
        process->start(QStringLiteral("chroot"), QStringList{chroot, program} + arguments);
    } else {
        process->start(program, arguments);
    }
    process->waitForStarted(5000);
    processes.push_back(std::move(process));
    return processes.back().get();
}

bool GnomeShellSession::start_bus(const QString& address, QString* error) {
    launch(QStringLiteral("dbus-daemon"),
           {QStringLiteral("--nofork"),
            QStringLiteral("--config-file=/usr/share/dbus-1/session.conf"),
            QStringLiteral("--address=") + address},
           false);
    const QString socket = address.section(QLatin1Char('='), 1);
    if (!wait_for([&] { return QFileInfo::exists(socket); }, 5000)) {
        *error = QStringLiteral("dbus-daemon did not start on ") + address;
        return false;
    }
    return true;
}

// Other tests on this machine run X servers of their own; the first free display number serves.
bool GnomeShellSession::start_x_server(QString* error) {
    int number = 60;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) {
        ++number;
    }
    x_display = QStringLiteral(":%1").arg(number);
    launch(QStringLiteral("Xvfb"),
           {x_display, QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
           false);
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    if (!wait_for([&] { return QFileInfo::exists(socket); }, 10000)) {
        *error = QStringLiteral("Xvfb did not start on ") + x_display;
        return false;
    }
    env.insert(QStringLiteral("DISPLAY"), x_display);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    return true;
}

// A screenshot of the stage composites every window while it is taken; the X server shows again
// what GNOME Shell would show only once the stage has painted anew.
QImage GnomeShellSession::x_server_picture() {
    call_helper(QStringLiteral("Redraw"));
    QTest::qWait(500);
    const QString path = home() + QStringLiteral("/x-server.png");
    QFile::remove(path);
    QProcess grab;
    grab.setProcessEnvironment(env);
    grab.start(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"),
                                          QStringLiteral("root"), path});
    grab.waitForFinished(20000);
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

QString GnomeShellSession::run_gsettings(const QStringList& arguments) const {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("gsettings"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool GnomeShellSession::install_extension(const QString& uuid, const QString& extension_js,
                                          const QString& metadata) const {
    const QString target = home() + QStringLiteral("/.local/share/gnome-shell/extensions/") + uuid;
    return QDir().mkpath(target) &&
           write_text(target + QStringLiteral("/extension.js"), extension_js) &&
           write_text(target + QStringLiteral("/metadata.json"), metadata);
}

QString GnomeShellSession::helper_script() const {
    const QString form = major >= 45 ? QStringLiteral("modules") : QStringLiteral("imports");
    return read_text(helper_source + form + QStringLiteral("-head.js")) +
           read_text(helper_source + QStringLiteral("helper.js")) +
           read_text(helper_source + form + QStringLiteral("-tail.js"));
}

QString GnomeShellSession::extension_uuid() const {
    return QStringLiteral("tintara@tintara.example");
}

QString GnomeShellSession::user_extension_dir() const {
    return home() + QStringLiteral("/.local/share/gnome-shell/extensions/") + extension_uuid();
}

QString GnomeShellSession::system_extension_dir() const {
    return home() + QStringLiteral("/system-data/gnome-shell/extensions/") + extension_uuid();
}

bool GnomeShellSession::plant_extension(const QString& folder, int version,
                                        const QString& shell_versions) {
    const QString form = extension_build + (find_shell_major() >= 45 ? QStringLiteral("modules/")
                                                                     : QStringLiteral("imports/"));
    QString metadata = read_text(form + QStringLiteral("metadata.json"));
    metadata.replace(QRegularExpression(QStringLiteral("\"version\": *\\d+")),
                     QStringLiteral("\"version\": %1").arg(version));
    metadata.replace(QRegularExpression(QStringLiteral("\"shell-version\": *\\[[^\\]]*\\]")),
                     QStringLiteral("\"shell-version\": [%1]").arg(shell_versions));
    return QDir().mkpath(folder) &&
           write_text(folder + QStringLiteral("/extension.js"),
                      read_text(form + QStringLiteral("extension.js"))) &&
           write_text(folder + QStringLiteral("/metadata.json"), metadata);
}

bool GnomeShellSession::set_extension_enabled(bool enabled) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell.Extensions"),
        enabled ? QStringLiteral("EnableExtension") : QStringLiteral("DisableExtension"));
    call << extension_uuid();
    return connection->call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

void GnomeShellSession::set_shell_setting(const QString& key, const QString& value) {
    run_gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.shell"), key, value});
}

QString GnomeShellSession::enabled_extensions() const {
    return run_gsettings({QStringLiteral("get"), QStringLiteral("org.gnome.shell"),
                          QStringLiteral("enabled-extensions")});
}

int GnomeShellSession::find_shell_major() {
    if (major != 0) {
        return major;
    }
    QProcess version;
    if (chroot.isEmpty()) {
        version.start(QStringLiteral("gnome-shell"), {QStringLiteral("--version")});
    } else {
        version.start(QStringLiteral("chroot"),
                      {chroot, QStringLiteral("gnome-shell"), QStringLiteral("--version")});
    }
    version.waitForFinished(10000);
    major = QRegularExpression(QStringLiteral("(\\d+)\\."))
                .match(QString::fromUtf8(version.readAllStandardOutput()))
                .captured(1)
                .toInt();
    return major;
}

bool GnomeShellSession::start(QString* error) {
    const QString runtime = home() + QStringLiteral("/runtime");
    env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("XAUTHORITY")}) {
        env.remove(name);
    }
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"),
               home() + QStringLiteral("/system-data:/usr/local/share:/usr/share"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    const QString session_bus = QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    const QString system_bus =
        QStringLiteral("unix:path=") + runtime + QStringLiteral("/system-bus");
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), session_bus);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), system_bus);

    find_shell_major();
    if (major == 0) {
        *error = QStringLiteral("gnome-shell --version gave no version");
        return false;
    }
    if (!start_bus(session_bus, error) || !start_bus(system_bus, error)) {
        return false;
    }

    const QString helper_metadata =
        QStringLiteral("{\"uuid\": \"%1\", \"name\": \"Tintara test helper\", \"description\": "
                       "\"Test only\", \"shell-version\": [\"%2\"], \"session-modes\": "
                       "[\"user\", \"unlock-dialog\"]}")
            .arg(helper_uuid)
            .arg(major);
    QStringList enabled = {helper_uuid};
    bool installed = install_extension(helper_uuid, helper_script(), helper_metadata);
    if (options.with_extension) {
        const QString form = extension_build + (major >= 45 ? QStringLiteral("modules/")
                                                            : QStringLiteral("imports/"));
        installed =
            installed &&
            install_extension(extension_uuid(), read_text(form + QStringLiteral("extension.js")),
                              read_text(form + QStringLiteral("metadata.json")));
        enabled << extension_uuid();
    }
    if (options.with_tray) {
        enabled << QStringLiteral("ubuntu-appindicators@ubuntu.com");
    }
    if (!installed) {
        *error = QStringLiteral("the extensions could not be put into the temporary home");
        return false;
    }
    run_gsettings(
        {QStringLiteral("set"), QStringLiteral("org.gnome.shell"),
         QStringLiteral("enabled-extensions"),
         QStringLiteral("['") + enabled.join(QStringLiteral("', '")) + QStringLiteral("']")});
    run_gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.shell"),
                   QStringLiteral("welcome-dialog-last-shown-version"), QStringLiteral("'999'")});
    for (const QString& script : {QStringLiteral("patches.py"), QStringLiteral("blinker.py")}) {
        QFile::copy(QStringLiteral(TINTARA_SOURCE_DIR "/tests/gnome/") + script,
                    home() + QLatin1Char('/') + script);
    }

    // Banners come and go by themselves (one about the privileged user, one about locking
    // without a display manager), painting frames the tests count; on X11 GNOME Shell also
    // composites every window while one shows. Notifications still reach the message tray.
    run_gsettings({QStringLiteral("set"), QStringLiteral("org.gnome.desktop.notifications"),
                   QStringLiteral("show-banners"), QStringLiteral("false")});
    if (options.x11_session) {
        if (!start_x_server(error)) {
            return false;
        }
        shell = launch(QStringLiteral("/usr/bin/gnome-shell"), {QStringLiteral("--x11")}, true);
    } else {
        QStringList arguments = {QStringLiteral("--headless"), QStringLiteral("--wayland")};
        if (!options.xwayland) {
            arguments << QStringLiteral("--no-x11");
        }
        const QStringList sizes = {QStringLiteral("1280x800"), QStringLiteral("1024x768")};
        for (int i = 0; i < options.monitors; ++i) {
            arguments << QStringLiteral("--virtual-monitor") << sizes.value(i, sizes.last());
        }
        shell = launch(QStringLiteral("/usr/bin/gnome-shell"), arguments, true);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    }

    connection =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(session_bus, home()));
    const QStringList services = options.with_extension
                                     ? QStringList{helper_service, extension_service}
                                     : QStringList{helper_service};
    const bool helper_up = wait_for(
        [&] {
            return std::all_of(services.begin(), services.end(), [&](const QString& service) {
                return connection->interface()->isServiceRegistered(service).value();
            });
        },
        start_timeout_ms);
    if (!helper_up) {
        *error = QStringLiteral("GNOME Shell %1 did not come up with its extensions; see %2")
                     .arg(major)
                     .arg(home() + QStringLiteral("/gnome-shell.log"));
        return false;
    }
    return hide_overview();
}

// GNOME Shell starts in the overview, and may go there again while it is still starting.
bool GnomeShellSession::hide_overview() {
    return wait_for([&] {
        QVariantList reply;
        call_helper(QStringLiteral("HideOverview"));
        return call_helper(QStringLiteral("OverviewVisible"), {}, &reply) &&
               !reply.value(0).toBool();
    });
}

// GNOME Shell picks a free X display for Xwayland and tells it to its own children.
QProcessEnvironment GnomeShellSession::x11_client_environment() {
    QProcessEnvironment x11_env = env;
    if (options.x11_session) {
        return x11_env;
    }
    QVariantList reply;
    if (call_helper(QStringLiteral("X11Environment"), {}, &reply)) {
        x11_env.insert(QStringLiteral("DISPLAY"), reply.value(0).toString());
        x11_env.insert(QStringLiteral("XAUTHORITY"), reply.value(1).toString());
    }
    return x11_env;
}

qint64 GnomeShellSession::shell_pid() const {
    return shell ? shell->processId() : 0;
}

bool GnomeShellSession::call_helper(const QString& method, const QVariantList& arguments,
                                    QVariantList* reply) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(helper_service, helper_path, helper_service, method);
    call.setArguments(arguments);
    const QDBusMessage answer = connection->call(call, QDBus::Block, 10000);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        qWarning().noquote() << "Test helper" << method << "failed:" << answer.errorMessage();
        return false;
    }
    if (reply) {
        *reply = answer.arguments();
    }
    return true;
}

QImage GnomeShellSession::screenshot() {
    const QString path = home() + QStringLiteral("/screenshot.png");
    QFile::remove(path);
    if (!call_helper(QStringLiteral("Screenshot"), {path})) {
        return {};
    }
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

QRect GnomeShellSession::monitor_rect(int monitor) {
    QVariantList reply;
    if (!call_helper(QStringLiteral("Monitors"), {}, &reply)) {
        return {};
    }
    const QDBusArgument list = reply.value(0).value<QDBusArgument>();
    int index = 0;
    QRect found;
    list.beginArray();
    while (!list.atEnd()) {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        list.beginStructure();
        list >> x >> y >> width >> height;
        list.endStructure();
        if (index++ == monitor) {
            found = QRect(x, y, width, height);
        }
    }
    list.endArray();
    return found;
}

bool GnomeShellSession::correction_attached() {
    QVariantList reply;
    return call_helper(QStringLiteral("CorrectionAttached"), {}, &reply) && reply.value(0).toBool();
}

int GnomeShellSession::paint_count() {
    QVariantList reply;
    return call_helper(QStringLiteral("PaintCount"), {}, &reply) ? reply.value(0).toInt() : -1;
}

QList<QPair<QString, bool>> GnomeShellSession::program_button() {
    QVariantList reply;
    QList<QPair<QString, bool>> entries;
    if (!call_helper(QStringLiteral("ProgramButton"), {}, &reply)) {
        return entries;
    }
    const QDBusArgument list = reply.value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString path;
        bool ticked = false;
        list.beginStructure();
        list >> path >> ticked;
        list.endStructure();
        entries.append({path, ticked});
    }
    list.endArray();
    return entries;
}

bool GnomeShellSession::activate_program_entry(const QString& path) {
    QVariantList reply;
    return call_helper(QStringLiteral("ActivateEntry"), {path}, &reply) && reply.value(0).toBool();
}

void GnomeShellSession::click_program_button(int number) {
    call_helper(QStringLiteral("ClickProgramButton"), {static_cast<uint>(number)});
}

QStringList GnomeShellSession::notifications() {
    QVariantList reply;
    QStringList shown;
    if (!call_helper(QStringLiteral("Notifications"), {}, &reply)) {
        return shown;
    }
    const QDBusArgument list = reply.value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString title;
        QString body;
        list.beginStructure();
        list >> title >> body;
        list.endStructure();
        shown << title + QStringLiteral(": ") + body;
    }
    list.endArray();
    return shown;
}

void GnomeShellSession::open_program_menu() {
    call_helper(QStringLiteral("OpenProgramMenu"));
}

bool GnomeShellSession::set_locked(bool locked) {
    return call_helper(QStringLiteral("SetLocked"), {locked});
}

bool GnomeShellSession::press_ctrl_alt_h() {
    return call_helper(QStringLiteral("PressCtrlAltH"));
}

QList<QPair<QString, QRect>> GnomeShellSession::windows() {
    QVariantList reply;
    QList<QPair<QString, QRect>> found;
    if (!call_helper(QStringLiteral("Windows"), {}, &reply)) {
        return found;
    }
    const QDBusArgument list = reply.value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString title;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        list.beginStructure();
        list >> title >> x >> y >> width >> height;
        list.endStructure();
        found.append({title, QRect(x, y, width, height)});
    }
    list.endArray();
    return found;
}

QStringList GnomeShellSession::window_titles() {
    QStringList titles;
    for (const auto& [title, area] : windows()) {
        titles << title;
    }
    return titles;
}

QRect GnomeShellSession::window_area(const QString& wanted) {
    for (const auto& [title, area] : windows()) {
        if (title == wanted) {
            return area;
        }
    }
    return {};
}

QRect GnomeShellSession::program_button_area() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        extension_service, QStringLiteral("/example/tintara/Tintara/ScreenColor"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << extension_service << QStringLiteral("ButtonArea");
    const QDBusMessage reply = connection->call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    const QDBusArgument area = qvariant_cast<QDBusArgument>(
        qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant());
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    area.beginStructure();
    area >> x >> y >> width >> height;
    area.endStructure();
    return {x, y, width, height};
}

QStringList GnomeShellSession::tray_items() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.kde.StatusNotifierWatcher")
         << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = connection->call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    return qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toStringList();
}

QStringList GnomeShellSession::tray_tooltips() {
    QStringList tooltips;
    for (const QString& item : tray_items()) {
        // "service/path", or the service alone where the item lives at the usual path.
        const int path_start = item.indexOf(QLatin1Char('/'));
        const QString path =
            path_start < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(path_start);
        QDBusMessage call = QDBusMessage::createMethodCall(
            item.left(path_start), path, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        call << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
        const QDBusMessage reply = connection->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            continue;
        }
        const QDBusArgument tooltip = qvariant_cast<QDBusArgument>(
            qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant());
        QString icon_name;
        QString title;
        QString text;
        tooltip.beginStructure();
        tooltip >> icon_name;
        tooltip.beginArray();
        while (!tooltip.atEnd()) {
            int width = 0;
            int height = 0;
            QByteArray pixels;
            tooltip.beginStructure();
            tooltip >> width >> height >> pixels;
            tooltip.endStructure();
        }
        tooltip.endArray();
        tooltip >> title >> text;
        tooltip.endStructure();
        tooltips << (text.isEmpty() ? title : title + QLatin1Char('\n') + text);
    }
    return tooltips;
}

void GnomeShellSession::show_moving_patches(int monitor, const QStringList& colours) {
    launch_test_window(QStringLiteral("patches.py"),
                       QStringList{QString::number(monitor), QStringLiteral("moving")} + colours);
}

void GnomeShellSession::show_blinker(const QStringList& colours) {
    launch_test_window(QStringLiteral("blinker.py"), colours);
}

QImage GnomeShellSession::capture_next_frame(bool* partial) {
    const QString path = home() + QStringLiteral("/frame.png");
    QFile::remove(path);
    QVariantList reply;
    if (!call_helper(QStringLiteral("CaptureNextFrame"), {path}, &reply)) {
        return {};
    }
    *partial = reply.value(0).toBool();
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

void GnomeShellSession::launch_test_window(const QString& script, const QStringList& arguments) {
    QProcessEnvironment window_env = env;
    window_env.insert(QStringLiteral("GDK_BACKEND"),
                      options.x11_session ? QStringLiteral("x11") : QStringLiteral("wayland"));
    const QProcessEnvironment saved = env;
    env = window_env;
    launch(QStringLiteral("/usr/bin/python3"),
           QStringList{home() + QLatin1Char('/') + script} + arguments, true);
    env = saved;
}

bool GnomeShellSession::show_patches(int monitor, const QStringList& colours) {
    launch_test_window(QStringLiteral("patches.py"),
                       QStringList{QString::number(monitor)} + colours);
    const QRect area = monitor_rect(monitor);
    const QColor first(QLatin1Char('#') + colours.first());
    // Shown once the first patch has its colour in the middle of its stripe.
    const QPoint probe(area.x() + area.width() / (2 * colours.size()), area.center().y());
    if (wait_for([&] { return hide_overview() && screenshot().pixelColor(probe) == first; })) {
        return true;
    }
    // The screen as it was, for whoever looks into the failure.
    const QString kept =
        QStringLiteral(TINTARA_BUILD_DIR "/screenshots/gnome-without-test-window.png");
    QDir().mkpath(QFileInfo(kept).path());
    QFile::remove(kept);
    QFile::copy(home() + QStringLiteral("/screenshot.png"), kept);
    qWarning().noquote() << "The test window did not show (screen in" << kept
                         << "):" << window_titles() << screenshot().pixelColor(probe)
                         << read_text(home() + QStringLiteral("/python3.log"));
    return false;
}
