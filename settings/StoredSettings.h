#pragma once

#include <QList>
#include <QString>

class QSettings;

// The user's settings as the store holds them: fourteen keys, read and written in a fixed order,
// each with its default for when it is absent. Values that do not convert take the conversion's
// fallback (false, 0, or the stored text); nothing is range-checked here.
struct StoredSettings {
    bool is_first_start = true;
    QString mode = QStringLiteral("deuteranopia");
    int delta = 100;
    int severity = 50;
    bool use_hidden_features = true;
    bool start_at_startup = true;
    bool create_shortcuts_automatically = true;
    bool use_spinning_tray_icon = true;
    bool use_inverted_gamma = false;
    bool use_hidden_features_notifications = true;
    bool hidden_features_help_already_shown = false;
    bool use_inverted_icons = true;
    bool use_keyboard_shortcuts = true;
    QList<int> ignore_monitors;

    static const QString version_key;
    static const QString current_version;

    static StoredSettings read(const QSettings& store);
    void write(QSettings& store) const;
    // True when the store was written by this format version; any other store is to be cleared.
    static bool has_current_version(const QSettings& store);
};
