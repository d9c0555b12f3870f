#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Reads the settings file one line at a time. The store's own reader lets an open quote or a
// trailing backslash run on into the following lines, so a single stray character can hide every
// key below it; read line by line, each line keeps its own key.
//
// A line is clean when it is blank, a comment, a plain [Section] header or a plain Key=value whose
// value holds nothing the store's reader treats specially (quotes, backslashes, commas,
// semicolons, a leading @, bytes outside printable ASCII). Every other line makes the file damaged.
// Of a clean file, the store's reader and this one read the same values.
class SettingsFileReader {
public:
    struct Result {
        // The top-level keys that a line still names, with their text: surrounding blanks,
        // quotes, escapes and any comment removed. The last line of a key wins, as in the store.
        QMap<QString, QString> values;
        // 1-based number of the first damaged line; 0 when the file is clean.
        int first_damaged_line = 0;

        bool damaged() const { return first_damaged_line > 0; }
    };

    SettingsFileReader() = delete;

    static Result read(const QByteArray& text);
};
