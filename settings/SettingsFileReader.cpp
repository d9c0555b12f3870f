#include "settings/SettingsFileReader.h"

#include <QList>

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_key_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_plain_name(const QByteArray& name) {
    if (name.isEmpty()) {
        return false;
    }
    for (const char c : name) {
        if (!is_key_character(c)) {
            return false;
        }
    }
    return true;
}

// Printable ASCII without the characters that the store's reader gives a meaning of their own.
bool is_plain_value(const QByteArray& value) {
    if (value.startsWith('@')) {
        return false;
    }
    for (const char c : value) {
        const bool printable = c >= 0x20 && c < 0x7f;
        if (!printable || c == '"' || c == '\\' || c == ',' || c == ';') {
            return false;
        }
    }
    return true;
}

QByteArray trimmed(const QByteArray& text) {
    int begin = 0;
    int end = text.size();
    while (begin < end && is_blank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && is_blank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

char escaped_character(char c) {
    switch (c) {
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case 'r':
        return '\r';
    case '0':
        return '\0';
    default:
        return c;
    }
}

// What is left of a value on its own line: quotes dropped (balanced or not), simple escapes
// undone, a comment outside quotes cut off, and blanks outside quotes trimmed.
QString salvaged_value(const QByteArray& raw) {
    QByteArray value;
    bool quoted = false;
    int kept_length = 0;
    for (int i = 0; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '"') {
            quoted = !quoted;
            kept_length = value.size();
        } else if (c == '\\' && i + 1 < raw.size()) {
            value.append(escaped_character(raw.at(++i)));
            kept_length = value.size();
        } else if (c == ';' && !quoted) {
            break;
        } else if (c != '\\') {
            value.append(c);
            if (quoted || !is_blank(c)) {
                kept_length = value.size();
            }
        }
    }
    value.truncate(kept_length);
    return QString::fromUtf8(value);
}

struct Line {
    enum class Kind { blank, comment, section, entry, other } kind = Kind::other;
    QByteArray name;
    QByteArray value;
};

Line parsed(const QByteArray& text) {
    const QByteArray line = trimmed(text);
    Line result;
    if (line.isEmpty()) {
        result.kind = Line::Kind::blank;
    } else if (line.startsWith(';')) {
        result.kind = Line::Kind::comment;
    } else if (line.startsWith('[')) {
        const int end = line.indexOf(']');
        if (end > 0) {
            result.kind = Line::Kind::section;
            result.name = trimmed(line.mid(1, end - 1));
            result.value = line.mid(end + 1);
        }
    } else {
        const int equals = line.indexOf('=');
        if (equals > 0) {
            result.kind = Line::Kind::entry;
            result.name = trimmed(line.left(equals));
            result.value = trimmed(line.mid(equals + 1));
        }
    }
    return result;
}

bool is_clean(const Line& line, const QByteArray& text) {
    if (text.contains('\r')) {
        return false;
    }
    switch (line.kind) {
    case Line::Kind::blank:
    case Line::Kind::comment:
        return true;
    case Line::Kind::section:
        return is_plain_name(line.name) && line.value.isEmpty();
    case Line::Kind::entry:
        return is_plain_name(line.name) && is_plain_value(line.value);
    case Line::Kind::other:
        return false;
    }
    return false;
}

bool is_top_level(const QByteArray& section) {
    return section.isEmpty() || section.compare("general", Qt::CaseInsensitive) == 0;
}

} // namespace

SettingsFileReader::Result SettingsFileReader::read(const QByteArray& text) {
    Result result;
    QByteArray section;
    const QList<QByteArray> lines = text.split('\n');
    for (int number = 1; number <= lines.size(); ++number) {
        QByteArray line_text = lines.at(number - 1);
        if (line_text.endsWith('\r')) {
            line_text.chop(1);
        }
        const Line line = parsed(line_text);
        if (!is_clean(line, line_text) && !result.damaged()) {
            result.first_damaged_line = number;
        }
        if (line.kind == Line::Kind::section) {
            section = line.name;
        } else if (line.kind == Line::Kind::entry && is_top_level(section) &&
                   is_plain_name(line.name)) {
            result.values.insert(QString::fromLatin1(line.name), salvaged_value(line.value));
        }
    }
    return result;
}
