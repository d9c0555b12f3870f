#include "settings/StoredSettings.h"

#include "settings/MonitorListCodec.h"

#include <QSettings>

const QString StoredSettings::version_key = QStringLiteral("SaveVersion");
const QString StoredSettings::current_version = QStringLiteral("2");

StoredSettings StoredSettings::read(const QSettings& store) {
    const StoredSettings defaults;
    StoredSettings s;
    s.is_first_start =
        store.value(QStringLiteral("IsFirstStart"), defaults.is_first_start).toBool();
    s.mode = store.value(QStringLiteral("Mode"), defaults.mode).toString();
    s.delta = store.value(QStringLiteral("Delta"), defaults.delta).toInt();
    s.severity = store.value(QStringLiteral("Severity"), defaults.severity).toInt();
    s.use_hidden_features =
        store.value(QStringLiteral("UseHiddenFeatures"), defaults.use_hidden_features).toBool();
    s.start_at_startup =
        store.value(QStringLiteral("StartAtStartup"), defaults.start_at_startup).toBool();
    s.create_shortcuts_automatically = store
                                           .value(QStringLiteral("CreateShortcutsAutomatically"),
                                                  defaults.create_shortcuts_automatically)
                                           .toBool();
    s.use_spinning_tray_icon =
        store.value(QStringLiteral("UseSpinningTrayIcon"), defaults.use_spinning_tray_icon)
            .toBool();
    s.use_inverted_gamma =
        store.value(QStringLiteral("UseInvertedGamma"), defaults.use_inverted_gamma).toBool();
    s.use_hidden_features_notifications =
        store
            .value(QStringLiteral("UseHiddenFeaturesNotifications"),
                   defaults.use_hidden_features_notifications)
            .toBool();
    s.hidden_features_help_already_shown =
        store
            .value(QStringLiteral("HiddenFeaturesHelpAlreadyShown"),
                   defaults.hidden_features_help_already_shown)
            .toBool();
    s.use_inverted_icons =
        store.value(QStringLiteral("UseInvertedIcons"), defaults.use_inverted_icons).toBool();
    s.use_keyboard_shortcuts =
        store.value(QStringLiteral("UseKeyboardShortcuts"), defaults.use_keyboard_shortcuts)
            .toBool();
    s.ignore_monitors = MonitorListCodec::decode(
        store.value(QStringLiteral("IgnoreMonitors"), QString()).toString());
    return s;
}

void StoredSettings::write(QSettings& store) const {
    store.setValue(QStringLiteral("IsFirstStart"), is_first_start);
    store.setValue(QStringLiteral("Mode"), mode);
    store.setValue(QStringLiteral("Delta"), delta);
    store.setValue(QStringLiteral("Severity"), severity);
    store.setValue(QStringLiteral("UseHiddenFeatures"), use_hidden_features);
    store.setValue(QStringLiteral("StartAtStartup"), start_at_startup);
    store.setValue(QStringLiteral("CreateShortcutsAutomatically"), create_shortcuts_automatically);
    store.setValue(QStringLiteral("UseSpinningTrayIcon"), use_spinning_tray_icon);
    store.setValue(QStringLiteral("UseInvertedGamma"), use_inverted_gamma);
    store.setValue(QStringLiteral("UseHiddenFeaturesNotifications"),
                   use_hidden_features_notifications);
    store.setValue(QStringLiteral("HiddenFeaturesHelpAlreadyShown"),
                   hidden_features_help_already_shown);
    store.setValue(QStringLiteral("UseInvertedIcons"), use_inverted_icons);
    store.setValue(QStringLiteral("UseKeyboardShortcuts"), use_keyboard_shortcuts);
    store.setValue(QStringLiteral("IgnoreMonitors"), MonitorListCodec::encode(ignore_monitors));
}

bool StoredSettings::has_current_version(const QSettings& store) {
    return store.value(version_key, QStringLiteral("0")).toString() == current_version;
}
