#pragma once

#include <QString>

#include <optional>

// The parts of the freedesktop.org desktop entry format that the program writes and reads back:
// one [Desktop Entry] group for an application started by a single quoted command.
class DesktopEntry {
public:
    DesktopEntry() = delete;

    // The Exec argument for a path: always double-quoted; inside the quotes ", `, $ and \ are
    // escaped with a backslash, and % is doubled so that no field code can be formed.
    static QString quoted_exec_argument(const QString& path);
    // A string value as it is written in the file (\\, \n, \t, \r, and \s for a leading space),
    // and back.
    static QString escaped_value(const QString& value);
    static QString unescaped_value(const QString& escaped);

    // The program's icon in the icon theme.
    static const QString theme_icon;

    // The text of an application launcher named `name` that runs `exec`, filed with the
    // program's own menu categories; `comment` is the line menus show as a tooltip, `icon` a
    // name in the icon theme or an absolute path.
    static QByteArray launcher(const QString& name, const QString& exec,
                               const QString& comment = QString(),
                               const QString& icon = theme_icon);
    // The same, marked for starting at login.
    static QByteArray autostart(const QString& name, const QString& exec);
    // The unescaped Exec value of the [Desktop Entry] group of `text`, if it has one.
    static std::optional<QString> exec_of(const QByteArray& text);
};
