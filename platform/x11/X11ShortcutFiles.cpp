#include "platform/ShortcutFiles.h"
#include "platform/x11/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Launchers are desktop entries beside where the shortcut would be, named <name>.desktop. They
// are made executable, which file managers ask of launchers on the desktop before they run them.
class X11ShortcutFiles : public ShortcutFiles {
public:
    Result make_launcher(const std::string& link_path, const std::string& target) override {
        const QFileInfo link(QString::fromStdString(link_path));
        QFile file(link.path() + QLatin1Char('/') + link.completeBaseName() +
                   QStringLiteral(".desktop"));
        if (file.exists() || QFileInfo(file.fileName()).isSymLink()) {
            return {Outcome::already_exists, {}};
        }
        // NewOnly refuses to replace a file that appeared since the check above.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return failure(file);
        }
        const QByteArray text = DesktopEntry::launcher(
            link.completeBaseName(),
            DesktopEntry::quoted_exec_argument(QString::fromStdString(target)));
        const bool written =
            file.write(text) == text.size() && file.flush() &&
            file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeUser);
        if (!written) {
            const Result result = failure(file);
            file.remove();
            return result;
        }
        return {Outcome::created, {}};
    }

    // `cmake --install` puts this script beside the executable.
    std::string uninstaller_name() const override { return "uninstall"; }

private:
    static Result failure(const QFile& file) {
        return {Outcome::failed, "cannot create " + file.fileName().toStdString() + ": " +
                                     file.errorString().toStdString()};
    }
};

} // namespace

ShortcutFiles& ShortcutFiles::platform_default() {
    static X11ShortcutFiles files;
    return files;
}
