#include "platform/x11/DesktopEntry.h"

#include <QStringList>

namespace {

const QString entry_group = QStringLiteral("[Desktop Entry]");
const QString exec_key = QStringLiteral("Exec");

bool needs_backslash_in_quotes(QChar character) {
    return character == QLatin1Char('"') || character == QLatin1Char('`') ||
           character == QLatin1Char('$') || character == QLatin1Char('\\');
}

QChar unescaped_character(QChar code) {
    switch (code.unicode()) {
    case 's':
        return QLatin1Char(' ');
    case 'n':
        return QLatin1Char('\n');
    case 't':
        return QLatin1Char('\t');
    case 'r':
        return QLatin1Char('\r');
    case '\\':
        return QLatin1Char('\\');
    default:
        return QChar();
    }
}

QStringList application_lines(const QString& name, const QString& exec, const QString& icon) {
    return {
        entry_group,
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=") + DesktopEntry::escaped_value(name),
        QStringLiteral("Exec=") + DesktopEntry::escaped_value(exec),
        QStringLiteral("Icon=") + DesktopEntry::escaped_value(icon),
        QStringLiteral("Terminal=false"),
    };
}

} // namespace

QString DesktopEntry::quoted_exec_argument(const QString& path) {
    QString quoted = QStringLiteral("\"");
    for (const QChar character : path) {
        if (needs_backslash_in_quotes(character)) {
            quoted += QLatin1Char('\\');
        } else if (character == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
        quoted += character;
    }
    return quoted + QLatin1Char('"');
}

QString DesktopEntry::escaped_value(const QString& value) {
    QString escaped;
    for (int i = 0; i < value.size(); ++i) {
        const QChar character = value.at(i);
        if (character == QLatin1Char('\\')) {
            escaped += QStringLiteral("\\\\");
        } else if (character == QLatin1Char('\n')) {
            escaped += QStringLiteral("\\n");
        } else if (character == QLatin1Char('\t')) {
            escaped += QStringLiteral("\\t");
        } else if (character == QLatin1Char('\r')) {
            escaped += QStringLiteral("\\r");
        } else if (character == QLatin1Char(' ') && i == 0) {
            escaped += QStringLiteral("\\s");
        } else {
            escaped += character;
        }
    }
    return escaped;
}

QString DesktopEntry::unescaped_value(const QString& escaped) {
    QString value;
    for (int i = 0; i < escaped.size(); ++i) {
        const QChar character = escaped.at(i);
        const QChar next = i + 1 < escaped.size() ? escaped.at(i + 1) : QChar();
        const QChar replacement =
            character == QLatin1Char('\\') ? unescaped_character(next) : QChar();
        if (replacement.isNull()) {
            value += character;
        } else {
            value += replacement;
            ++i;
        }
    }
    return value;
}

const QString DesktopEntry::theme_icon = QStringLiteral("tintara");

QByteArray DesktopEntry::launcher(const QString& name, const QString& exec, const QString& comment,
                                  const QString& icon) {
    QStringList lines = application_lines(name, exec, icon);
    if (!comment.isEmpty()) {
        lines << QStringLiteral("Comment=") + escaped_value(comment);
    }
    // Menus file entries by category; without one they land under "Other" or nowhere.
    lines << QStringLiteral("Categories=Utility;Accessibility;");
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

QByteArray DesktopEntry::autostart(const QString& name, const QString& exec) {
    const QStringList lines = application_lines(name, exec, theme_icon)
                              << QStringLiteral("X-GNOME-Autostart-enabled=true");
    return lines.join(QLatin1Char('\n')).toUtf8() + '\n';
}

std::optional<QString> DesktopEntry::exec_of(const QByteArray& text) {
    bool in_entry_group = false;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (const QString& raw_line : lines) {
        const QString line = raw_line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            in_entry_group = line == entry_group;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        if (!in_entry_group || equals < 0 || line.left(equals).trimmed() != exec_key) {
            continue;
        }
        return unescaped_value(line.mid(equals + 1).trimmed());
    }
    return std::nullopt;
}
