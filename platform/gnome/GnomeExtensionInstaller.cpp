#include "platform/gnome/GnomeExtensionInstaller.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QStringList extension_files = {QStringLiteral("extension.js"),
                                     QStringLiteral("metadata.json")};

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int version_of(const QByteArray& metadata) {
    return QJsonDocument::fromJson(metadata).object().value(QStringLiteral("version")).toInt(-1);
}

QStringList declared_shells(const QByteArray& metadata) {
    QStringList shells;
    const QJsonArray list =
        QJsonDocument::fromJson(metadata).object().value(QStringLiteral("shell-version")).toArray();
    for (const QJsonValue& shell : list) {
        shells << shell.toString();
    }
    return shells;
}

QString run_gsettings(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

const QString shell_schema = QStringLiteral("org.gnome.shell");

bool shell_setting_is_true(const QString& key) {
    return run_gsettings({QStringLiteral("get"), shell_schema, key}) == QStringLiteral("true");
}

} // namespace

// The extension's files go into the program as resources, so it can install them from wherever it
// runs; the resources sit in a static library, hence the explicit initialisation.
static void load_extension_resources() {
    Q_INIT_RESOURCE(extension);
}

GnomeExtensionInstaller::GnomeExtensionInstaller(int shell_major_)
    : shell_major(shell_major_) {
    load_extension_resources();
}

QString GnomeExtensionInstaller::uuid() {
    return QStringLiteral(TINTARA_GNOME_EXTENSION_UUID);
}

QString GnomeExtensionInstaller::user_directory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/gnome-shell/extensions/") + uuid();
}

QString GnomeExtensionInstaller::form_directory() const {
    return shell_major >= 45 ? QStringLiteral(":/gnome-shell-extension/modules/")
                             : QStringLiteral(":/gnome-shell-extension/imports/");
}

bool GnomeExtensionInstaller::needs_installing() const {
    const QString target = user_directory() + QLatin1Char('/');
    const QByteArray installed_metadata = read_file(target + QStringLiteral("metadata.json"));
    const int installed = version_of(installed_metadata);
    const int own = version_of(read_file(form_directory() + QStringLiteral("metadata.json")));
    if (installed != own) {
        return installed < own;
    }
    for (const QString& name : extension_files) {
        if (read_file(target + name) != read_file(form_directory() + name)) {
            return true;
        }
    }
    return false;
}

int GnomeExtensionInstaller::newest_declared_shell() const {
    int newest = 0;
    for (const QString& shell :
         declared_shells(read_file(form_directory() + QStringLiteral("metadata.json")))) {
        newest = std::max(newest, shell.section(QLatin1Char('.'), 0, 0).toInt());
    }
    return newest;
}

bool GnomeExtensionInstaller::shell_accepts_version() const {
    return declared_shells(read_file(form_directory() + QStringLiteral("metadata.json")))
               .contains(QString::number(shell_major)) ||
           shell_setting_is_true(QStringLiteral("disable-extension-version-validation"));
}

bool GnomeExtensionInstaller::user_extensions_switched_off() {
    return shell_setting_is_true(QStringLiteral("disable-user-extensions"));
}

bool GnomeExtensionInstaller::switched_off_by_user() {
    return run_gsettings(
               {QStringLiteral("get"), shell_schema, QStringLiteral("disabled-extensions")})
        .contains(quoted_uuid());
}

QString GnomeExtensionInstaller::quoted_uuid() {
    return QLatin1Char('\'') + uuid() + QLatin1Char('\'');
}

bool GnomeExtensionInstaller::system_copy_serves() const {
    const int own = version_of(read_file(form_directory() + QStringLiteral("metadata.json")));
    const QString user_copy = QDir(user_directory()).canonicalPath();
    const QStringList copies = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation,
        QStringLiteral("gnome-shell/extensions/") + uuid() + QStringLiteral("/metadata.json"));
    const bool serves = std::any_of(copies.begin(), copies.end(), [&](const QString& metadata) {
        const QByteArray system_metadata = read_file(metadata);
        return QFileInfo(metadata).canonicalPath() != user_copy &&
               version_of(system_metadata) >= own &&
               declared_shells(system_metadata).contains(QString::number(shell_major));
    });
    return serves && remove_user_copy();
}

// Only the files this program puts there go, so anything else the user keeps there stays.
bool GnomeExtensionInstaller::remove_user_copy() const {
    const QDir folder(user_directory());
    if (!folder.exists()) {
        return true;
    }
    for (const QString& name : extension_files) {
        if (folder.exists(name) && !QFile::remove(folder.filePath(name))) {
            qWarning().noquote() << "Cannot remove the per-user copy of the GNOME Shell extension,"
                                 << "which hides the system's copy:" << folder.filePath(name);
            return false;
        }
    }
    QDir().rmdir(folder.path());
    return true;
}

bool GnomeExtensionInstaller::install_for_user(bool replace_unloadable) const {
    if (!replace_unloadable && !needs_installing()) {
        return true;
    }
    const QString target = user_directory();
    if (!QDir().mkpath(target)) {
        qWarning().noquote() << "Cannot create the folder for the GNOME Shell extension:" << target;
        return false;
    }
    for (const QString& name : extension_files) {
        QSaveFile file(target + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(read_file(form_directory() + name)) < 0 || !file.commit()) {
            qWarning().noquote() << "Cannot install the GNOME Shell extension:" << file.fileName()
                                 << file.errorString();
            return false;
        }
    }
    return true;
}

bool GnomeExtensionInstaller::enable(QDBusConnection& bus) const {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/gnome/Shell"),
        QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("EnableExtension"));
    call << uuid();
    const QDBusReply<bool> enabled = bus.call(call, QDBus::Block, 5000);
    if (enabled.isValid() && enabled.value()) {
        return true;
    }
    // GNOME Shell refuses to enable an extension it has not found yet; on the list of enabled
    // extensions, it starts with the next login.
    if (!add_to_enabled_list()) {
        qWarning().noquote() << "Cannot enable the GNOME Shell extension" << uuid();
    }
    return false;
}

bool GnomeExtensionInstaller::add_to_enabled_list() {
    const QString schema = QStringLiteral("org.gnome.shell");
    const QString key = QStringLiteral("enabled-extensions");
    QString list = run_gsettings({QStringLiteral("get"), schema, key});
    if (list.isEmpty()) {
        return false;
    }
    const QString quoted = QLatin1Char('\'') + uuid() + QLatin1Char('\'');
    if (list.contains(quoted)) {
        return true;
    }
    list.remove(QStringLiteral("@as "));
    list = list == QStringLiteral("[]")
               ? QLatin1Char('[') + quoted + QLatin1Char(']')
               : list.left(list.size() - 1) + QStringLiteral(", ") + quoted + QLatin1Char(']');
    QProcess process;
    process.start(QStringLiteral("gsettings"), {QStringLiteral("set"), schema, key, list});
    return process.waitForFinished(5000) && process.exitCode() == 0;
}
