#include "settings/SaveManager.h"

#include "app/Pellix.h"
#include "settings/StoredSettings.h"

#include <QDebug>
#include <QFile>
#include <QLockFile>
#include <QSettings>

SaveManager::SaveManager(Pellix* owner)
    : controller(owner)
    , settings(new QSettings(QStringLiteral("QuellonTech"), QStringLiteral("Tintara"))) {
    remove_abandoned_lock();
    if (!StoredSettings::has_current_version(*settings)) {
        reset();
    }
}

SaveManager::~SaveManager() {
    delete settings;
}

QString SaveManager::file_name() const {
    return settings->fileName();
}

// A copy killed while saving can leave the store's lock file behind before writing who owns it.
// Such a lock is not recognised as abandoned for half a minute, and every save would wait for it,
// with the windows frozen. Only one copy per user runs, so an unreadable lock is one of those.
void SaveManager::remove_abandoned_lock() const {
    const QString lock_path = settings->fileName() + QStringLiteral(".lock");
    QLockFile lock(lock_path);
    if (lock.tryLock(0)) {
        lock.unlock();
        return;
    }
    qint64 owner = 0;
    QString host;
    QString application;
    if (!lock.getLockInfo(&owner, &host, &application)) {
        QFile::remove(lock_path);
    }
}

void SaveManager::load() {
    const StoredSettings stored = StoredSettings::read(*settings);
    Pellix& c = *controller;
    c.is_first_start = stored.is_first_start;
    c.mode = stored.mode;
    c.delta = stored.delta;
    c.severity = stored.severity;
    c.use_hidden_features = stored.use_hidden_features;
    c.start_at_startup = stored.start_at_startup;
    c.create_shortcuts_automatically = stored.create_shortcuts_automatically;
    c.use_spinning_tray_icon = stored.use_spinning_tray_icon;
    c.use_inverted_gamma = stored.use_inverted_gamma;
    c.use_hidden_features_notifications = stored.use_hidden_features_notifications;
    c.hidden_features_help_already_shown = stored.hidden_features_help_already_shown;
    c.use_inverted_icons = stored.use_inverted_icons;
    c.use_keyboard_shortcuts = stored.use_keyboard_shortcuts;
    c.ignored_monitors.clear();
    c.ignored_monitors = stored.ignore_monitors;
}

void SaveManager::save() {
    const Pellix& c = *controller;
    StoredSettings current;
    current.is_first_start = c.is_first_start;
    current.mode = c.mode;
    current.delta = c.delta;
    current.severity = c.severity;
    current.use_hidden_features = c.use_hidden_features;
    current.start_at_startup = c.start_at_startup;
    current.create_shortcuts_automatically = c.create_shortcuts_automatically;
    current.use_spinning_tray_icon = c.use_spinning_tray_icon;
    current.use_inverted_gamma = c.use_inverted_gamma;
    current.use_hidden_features_notifications = c.use_hidden_features_notifications;
    current.hidden_features_help_already_shown = c.hidden_features_help_already_shown;
    current.use_inverted_icons = c.use_inverted_icons;
    current.use_keyboard_shortcuts = c.use_keyboard_shortcuts;
    current.ignore_monitors = c.ignored_monitors;
    current.write(*settings);
    // Written through at once (atomically, by replacing the file), so that a crash or a power
    // cut right after a slider move neither loses the move nor leaves a half-written file.
    settings->sync();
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
    settings->setValue(StoredSettings::version_key, StoredSettings::current_version);
}

void SaveManager::reset_to_defaults() {
    reset();
    load();
}
