#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QSettings;

// The user's settings as plain values: the fields that the controller keeps and the store
// persists. Every field, its key, its value before the store is read and its default when the key
// is absent come from one table, SettingsValues::table(); a new setting is one field below and
// one row there.
struct SettingsValues {
    bool is_first_start;
    QString mode;
    int delta;
    int severity;
    bool use_hidden_features;
    bool start_at_startup;
    bool create_shortcuts_automatically;
    bool use_spinning_tray_icon;
    bool use_inverted_gamma;
    bool use_hidden_features_notifications;
    bool hidden_features_help_already_shown;
    bool use_inverted_icons;
    bool use_keyboard_shortcuts;
    QList<int> ignored_monitors;
    bool no_tray_message_shown;
    bool send_page_views;
    QString color_effects_reason_told;

    using Field = std::variant<bool SettingsValues::*, int SettingsValues::*,
                               QString SettingsValues::*, QList<int> SettingsValues::*>;
    struct Row {
        QString key;
        Field field;
        // Before the store is read: the controller's own start value.
        QVariant start;
        // When the store holds no such key.
        QVariant stored_default;
        // Stored values outside it are brought to its nearer end.
        std::optional<std::pair<int, int>> range;
    };

    // In the order in which the store is read and written.
    static const std::vector<Row>& table();

    static const QString version_key;
    static const QString current_version;

    // Every field at its start value.
    SettingsValues();

    // A stored value for a key as text or as what the store gives; an invalid QVariant when the
    // key is absent.
    using Lookup = std::function<QVariant(const QString& key)>;
    void read(const Lookup& stored);
    void read(const QSettings& store);
    void write(QSettings& store) const;
    // The stored form of each key, as the settings file holds it.
    QList<std::pair<QString, QVariant>> stored_values() const;

    bool operator==(const SettingsValues& other) const;
    bool operator!=(const SettingsValues& other) const { return !(*this == other); }

    // True when the store was written by this format version; any other store is to be cleared.
    static bool has_current_version(const QSettings& store);
};
