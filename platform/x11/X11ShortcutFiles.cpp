#include "platform/ShortcutFiles.h"
#include "platform/x11/DesktopEntry.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

// The icon theme's copy where an installation put one; a build that was never installed has
// none, and its launchers name the copy of the icon that the build puts beside the program.
QString launcher_icon() {
    const QString in_theme = QStringLiteral("icons/hicolor/48x48/apps/") +
                             DesktopEntry::theme_icon + QStringLiteral(".png");
    const QString beside_program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/tintara.png");
    if (QStandardPaths::locate(QStandardPaths::GenericDataLocation, in_theme).isEmpty() &&
        QFileInfo(beside_program).isFile()) {
        return beside_program;
    }
    return DesktopEntry::theme_icon;
}

// Launchers are desktop entries beside where the shortcut would be, named <name>.desktop. They
// are made executable, which file managers ask of launchers on the desktop before they run them.
class X11ShortcutFiles : public ShortcutFiles {
public:
    SeamResult make_launcher(const std::string& link_path, const std::string& target,
                             const Details& details) override {
        const QFileInfo link(QString::fromStdString(link_path));
        QFile file(link.path() + QLatin1Char('/') + link.completeBaseName() +
                   QStringLiteral(".desktop"));
        if (file.exists() || QFileInfo(file.fileName()).isSymLink()) {
            return {};
        }
        // NewOnly refuses to replace a file that appeared since the check above.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return failure(file);
        }
        const QString name =
            details.name.empty() ? link.completeBaseName() : QString::fromStdString(details.name);
        const QByteArray text =
            DesktopEntry::launcher(name, command(target, details.arguments),
                                   QString::fromStdString(details.comment), launcher_icon());
        const bool written =
            file.write(text) == text.size() && file.flush() &&
            file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
        if (!written) {
            const SeamResult result = failure(file);
            file.remove();
            return result;
        }
        return {};
    }

    // `cmake --install` puts this script beside the executable; a package leaves it out, since
    // the package manager removes the program.
    std::string uninstaller_name() const override { return "uninstall"; }
    // The script asks on a terminal; started from a menu it has none, so the program asks.
    std::string uninstall_option() const override { return "--uninstall"; }

    bool in_system_menu(const std::string& executable) const override {
        const QString program = QFileInfo(QString::fromStdString(executable)).canonicalFilePath();
        const QStringList entries = QStandardPaths::locateAll(QStandardPaths::ApplicationsLocation,
                                                              QStringLiteral("tintara.desktop"));
        return std::any_of(entries.begin(), entries.end(), [&program](const QString& entry) {
            return !is_users_own(entry) && starts(entry, program);
        });
    }

private:
    static QString command(const std::string& target, const std::vector<std::string>& arguments) {
        QString line = DesktopEntry::quoted_exec_argument(QString::fromStdString(target));
        // Options stay bare, as people write them; anything else is quoted.
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.,=/-]+$"));
        for (const std::string& argument : arguments) {
            const QString word = QString::fromStdString(argument);
            line +=
                QLatin1Char(' ') +
                (plain.match(word).hasMatch() ? word : DesktopEntry::quoted_exec_argument(word));
        }
        return line;
    }

    // The user's own folder holds launchers the program made itself, never the system's entry.
    static bool is_users_own(const QString& entry) {
        return QFileInfo(entry).path() ==
               QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    }

    // Whether the entry's command runs `program`: directly, through a link such as the one in
    // bin/, or as a bare name found on the search path.
    static bool starts(const QString& entry_path, const QString& program) {
        QFile file(entry_path);
        if (program.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            return false;
        }
        const std::optional<QString> exec = DesktopEntry::exec_of(file.readAll());
        const QString first_word = exec ? QProcess::splitCommand(*exec).value(0) : QString();
        if (first_word.isEmpty()) {
            return false;
        }
        const QString found = first_word.contains(QLatin1Char('/'))
                                  ? first_word
                                  : QStandardPaths::findExecutable(first_word);
        return !found.isEmpty() && QFileInfo(found).canonicalFilePath() == program;
    }

    static SeamResult failure(const QFile& file) {
        return SeamResult::failure("cannot create " + file.fileName().toStdString() + ": " +
                                   file.errorString().toStdString());
    }
};

} // namespace

ShortcutFiles& ShortcutFiles::platform_default() {
    static X11ShortcutFiles files;
    return files;
}
