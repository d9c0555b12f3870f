#include "platform/SaveManager.h"

#include "app/Pellix.h"
#include "platform/MonitorListCodec.h"

#include <QDebug>
#include <QSettings>

const QString SaveManager::current_version = QStringLiteral("2");

namespace {

const QString version_key = QStringLiteral("SaveVersion");

} // namespace

SaveManager::SaveManager(Pellix* owner)
    : controller(owner)
    , settings(new QSettings(QStringLiteral("QuellonTech"), QStringLiteral("Tintara"))) {
    check_version();
}

SaveManager::~SaveManager() {
    delete settings;
}

QString SaveManager::file_name() const {
    return settings->fileName();
}

void SaveManager::check_version() {
    if (settings->value(version_key, QStringLiteral("0")).toString() != current_version) {
        reset();
    }
}

void SaveManager::load() {
    Pellix& c = *controller;
    const QSettings& s = *settings;
    c.is_first_start = s.value(QStringLiteral("IsFirstStart"), true).toBool();
    c.mode = s.value(QStringLiteral("Mode"), QStringLiteral("deuteranopia")).toString();
    c.delta = s.value(QStringLiteral("Delta"), 100).toInt();
    c.severity = s.value(QStringLiteral("Severity"), 50).toInt();
    c.use_hidden_features = s.value(QStringLiteral("UseHiddenFeatures"), true).toBool();
    c.start_at_startup = s.value(QStringLiteral("StartAtStartup"), true).toBool();
    c.create_shortcuts_automatically =
        s.value(QStringLiteral("CreateShortcutsAutomatically"), true).toBool();
    c.use_spinning_tray_icon = s.value(QStringLiteral("UseSpinningTrayIcon"), true).toBool();
    c.use_inverted_gamma = s.value(QStringLiteral("UseInvertedGamma"), false).toBool();
    c.use_hidden_features_notifications =
        s.value(QStringLiteral("UseHiddenFeaturesNotifications"), true).toBool();
    c.hidden_features_help_already_shown =
        s.value(QStringLiteral("HiddenFeaturesHelpAlreadyShown"), false).toBool();
    c.use_inverted_icons = s.value(QStringLiteral("UseInvertedIcons"), true).toBool();
    c.use_keyboard_shortcuts = s.value(QStringLiteral("UseKeyboardShortcuts"), true).toBool();
    c.ignored_monitors.clear();
    c.ignored_monitors =
        MonitorListCodec::decode(s.value(QStringLiteral("IgnoreMonitors"), QString()).toString());
}

void SaveManager::save() {
    const Pellix& c = *controller;
    QSettings& s = *settings;
    s.setValue(QStringLiteral("IsFirstStart"), c.is_first_start);
    s.setValue(QStringLiteral("Mode"), c.mode);
    s.setValue(QStringLiteral("Delta"), c.delta);
    s.setValue(QStringLiteral("Severity"), c.severity);
    s.setValue(QStringLiteral("UseHiddenFeatures"), c.use_hidden_features);
    s.setValue(QStringLiteral("StartAtStartup"), c.start_at_startup);
    s.setValue(QStringLiteral("CreateShortcutsAutomatically"), c.create_shortcuts_automatically);
    s.setValue(QStringLiteral("UseSpinningTrayIcon"), c.use_spinning_tray_icon);
    s.setValue(QStringLiteral("UseInvertedGamma"), c.use_inverted_gamma);
    s.setValue(QStringLiteral("UseHiddenFeaturesNotifications"),
               c.use_hidden_features_notifications);
    s.setValue(QStringLiteral("HiddenFeaturesHelpAlreadyShown"),
               c.hidden_features_help_already_shown);
    s.setValue(QStringLiteral("UseInvertedIcons"), c.use_inverted_icons);
    s.setValue(QStringLiteral("UseKeyboardShortcuts"), c.use_keyboard_shortcuts);
    s.setValue(QStringLiteral("IgnoreMonitors"), MonitorListCodec::encode(c.ignored_monitors));
    // Written through at once (atomically, by replacing the file), so that a crash or a power
    // cut right after a slider move neither loses the move nor leaves a half-written file.
    s.sync();
    report_write_status();
}

void SaveManager::report_write_status() {
    const bool failed = settings->status() == QSettings::AccessError;
    if (failed && !write_failure_reported) {
        qWarning().noquote() << "Tintara could not write its settings to" << settings->fileName()
                             << "- check that the folder exists and is writable.";
    }
    write_failure_reported = failed;
}

void SaveManager::reset() {
    settings->clear();
    settings->setValue(version_key, current_version);
}

void SaveManager::reset_to_defaults() {
    reset();
    load();
}
