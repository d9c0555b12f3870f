#include "system/Location.h"
#include "platform/ShortcutFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

const QString program_link_name = QStringLiteral("Pellix.lnk");
const QString uninstall_link_name = QStringLiteral("uninstall.lnk");

QString first_location(QStandardPaths::StandardLocation location) {
    const QStringList locations = QStandardPaths::standardLocations(location);
    return locations.isEmpty() ? QString() : locations.first();
}

bool report(const QString& failure) {
    if (failure.isEmpty()) {
        return true;
    }
    qWarning().noquote() << "Shortcuts could not be created:" << failure;
    return false;
}

// What menus show for the program and for its uninstaller; the file names stay as they were, so
// that a later start still recognises launchers it made before.
ShortcutFiles::Details program_details() {
    return {Location::tr("Tintara").toStdString(),
            Location::tr("Re-colours the screen for colour-vision deficiencies").toStdString(),
            {}};
}

ShortcutFiles::Details uninstaller_details() {
    return {Location::tr("Uninstall Tintara").toStdString(),
            Location::tr("Remove Tintara and its launchers from this computer").toStdString(),
            {}};
}

QString make_launcher(const QString& link_path, const QString& target,
                      const ShortcutFiles::Details& details) {
    const SeamResult result = ShortcutFiles::current().make_launcher(
        QDir::toNativeSeparators(link_path).toStdString(),
        QDir::toNativeSeparators(target).toStdString(), details);
    return result.ok ? QString() : QString::fromStdString(result.message);
}

QString make_menu_launcher(const QString& file_name, const QString& target,
                           const ShortcutFiles::Details& details) {
    const QString applications = first_location(QStandardPaths::ApplicationsLocation);
    if (applications.isEmpty()) {
        return QStringLiteral("the system reports no folder for application menu entries");
    }
    const QString folder = applications + QLatin1Char('/') +
                           QString::fromStdString(ShortcutFiles::current().menu_folder_name());
    if (!QDir(folder).mkpath(QStringLiteral("."))) {
        return QStringLiteral("cannot create the folder ") + QDir::toNativeSeparators(folder);
    }
    return make_launcher(folder + QLatin1Char('/') + file_name, target, details);
}

QString make_start_menu_shortcut() {
    const QString program = QCoreApplication::applicationFilePath();
    // An installation for all users brings its own menu entry; a second one would list the
    // program twice.
    if (ShortcutFiles::current().in_system_menu(QDir::toNativeSeparators(program).toStdString())) {
        return QString();
    }
    return make_menu_launcher(program_link_name, program, program_details());
}

QString make_uninstall_shortcut() {
    const ShortcutFiles& files = ShortcutFiles::current();
    const QString uninstaller = QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                QString::fromStdString(files.uninstaller_name());
    // A build that was never installed, or one a package manager looks after, has nothing for
    // the launcher to start.
    if (!QFileInfo::exists(uninstaller)) {
        return QString();
    }
    ShortcutFiles::Details details = uninstaller_details();
    if (files.uninstall_option().empty()) {
        return make_menu_launcher(uninstall_link_name, uninstaller, details);
    }
    details.arguments = {files.uninstall_option()};
    return make_menu_launcher(uninstall_link_name, QCoreApplication::applicationFilePath(),
                              details);
}

QString make_desktop_shortcut() {
    const QString desktop = first_location(QStandardPaths::DesktopLocation);
    // Some sessions name the home folder as the desktop when there is none; a launcher there
    // would only clutter the home folder.
    if (desktop.isEmpty() || !QDir(desktop).exists() || QDir(desktop) == QDir(QDir::homePath())) {
        return QString();
    }
    return make_launcher(desktop + QLatin1Char('/') + program_link_name,
                         QCoreApplication::applicationFilePath(), program_details());
}

} // namespace

bool Location::create_shortcuts() {
    if (ShortcutFiles::current().installed_with_launchers(
            QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString())) {
        return true;
    }
    QStringList failures;
    for (const QString& failure :
         {make_start_menu_shortcut(), make_uninstall_shortcut(), make_desktop_shortcut()}) {
        if (!failure.isEmpty() && !failures.contains(failure)) {
            failures.append(failure);
        }
    }
    return report(failures.join(QStringLiteral("; ")));
}

bool Location::create_start_menu_shortcut() {
    return report(make_start_menu_shortcut());
}

bool Location::create_uninstall_shortcut() {
    return report(make_uninstall_shortcut());
}

bool Location::create_desktop_shortcut() {
    return report(make_desktop_shortcut());
}
