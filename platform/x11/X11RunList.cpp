#include "platform/RunList.h"
#include "platform/x11/DesktopEntry.h"
#include "system/FileLinks.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Entries live in the XDG autostart folder as <name>.desktop; the entry's data is its Exec value,
// which every desktop session that follows the autostart rules runs at login.
class X11RunList : public RunList {
public:
    std::optional<std::string> read(const std::string& name) override {
        QFile file(entry_path(name));
        if (!is_plain_name(name) || !file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        const std::optional<QString> exec = DesktopEntry::exec_of(file.readAll());
        if (!exec) {
            return std::nullopt;
        }
        return exec->toStdString();
    }

    SeamResult write(const std::string& name, const std::string& data) override {
        if (!is_plain_name(name)) {
            return SeamResult::failure("the entry name \"" + name + "\" is not a plain file name");
        }
        const QString folder = autostart_folder();
        if (!QDir().mkpath(folder)) {
            return SeamResult::failure("cannot create the folder " + folder.toStdString());
        }
        // A link to a file in the autostart folder itself is written through.
        if (!FileLinks::remove_link_leading_out_of(entry_path(name), folder)) {
            return SeamResult::failure("cannot replace the link " + entry_path(name).toStdString());
        }
        QSaveFile file(entry_path(name));
        if (!file.open(QIODevice::WriteOnly)) {
            return SeamResult::failure("cannot write " + file.fileName().toStdString() + ": " +
                                       file.errorString().toStdString());
        }
        file.write(
            DesktopEntry::autostart(QString::fromStdString(name), QString::fromStdString(data)));
        if (!file.commit()) {
            return SeamResult::failure("cannot write " + file.fileName().toStdString() + ": " +
                                       file.errorString().toStdString());
        }
        return {};
    }

    SeamResult remove(const std::string& name) override {
        QFile file(entry_path(name));
        if (!is_plain_name(name) || !file.exists() || file.remove()) {
            return {};
        }
        return SeamResult::failure("cannot remove " + file.fileName().toStdString() + ": " +
                                   file.errorString().toStdString());
    }

    std::string command_for(const std::string& executable) const override {
        return DesktopEntry::quoted_exec_argument(QString::fromStdString(executable)).toStdString();
    }

private:
    static QString autostart_folder() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/autostart");
    }

    static QString entry_path(const std::string& name) {
        return autostart_folder() + QLatin1Char('/') + QString::fromStdString(name) +
               QStringLiteral(".desktop");
    }

    static bool is_plain_name(const std::string& name) {
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
    }
};

} // namespace

RunList& RunList::platform_default() {
    static X11RunList run_list;
    return run_list;
}
