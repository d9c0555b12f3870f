#include "settings/SaveManager.h"

#include "app/Pellix.h"
#include "settings/SettingsFileReader.h"
#include "settings/SettingsValues.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>

#include <utility>
#include <variant>

namespace {

const QString organization = QStringLiteral("QuellonTech");
const QString application = QStringLiteral("Tintara");
// A save writes a few hundred bytes; a lock this old belongs to no save that is still running.
constexpr int abandoned_lock_age_ms = 10000;

QString settings_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + organization + QLatin1Char('/') + application +
           QStringLiteral(".conf");
}

bool same_value(const SettingsValues& a, const SettingsValues& b,
                const SettingsValues::Field& field) {
    return std::visit([&](auto member) { return a.*member == b.*member; }, field);
}

} // namespace

// The path is worked out, and the file looked at, before the store opens it: opening reads the
// file at once, and reading a pipe or a device would block before any window shows.
SaveManager::SaveManager(Pellix* owner)
    : controller(owner)
    , path(settings_path()) {
    if (!is_regular_file_or_absent()) {
        qWarning().noquote() << "Tintara's settings file" << path
                             << "is not a regular file. Tintara leaves it alone, runs on its "
                                "default settings and saves nothing until it is removed.";
        return;
    }
    remove_abandoned_lock();
    QByteArray text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        text = file.readAll();
    }
    settings = std::make_unique<QSettings>(organization, application);
    if (SettingsFileReader::read(text).damaged()) {
        keep_what_a_damaged_file_still_holds(text);
    } else if (!SettingsValues::has_current_version(*settings)) {
        reset();
    }
}

SaveManager::~SaveManager() = default;

QString SaveManager::file_name() const {
    return settings ? settings->fileName() : path;
}

bool SaveManager::is_regular_file_or_absent() const {
    const QFileInfo file(path);
    return !file.exists() || file.isFile();
}

// A copy killed while saving leaves the store's lock behind, and every save would wait for it
// with the windows frozen. Only one copy per user runs and a save takes moments, so a lock is
// abandoned when it cannot be read, when it is older than any save, or when it names this very
// process: in a fresh PID namespace the next copy gets the killed copy's number again.
void SaveManager::remove_abandoned_lock() const {
    const QString lock_path = path + QStringLiteral(".lock");
    QLockFile lock(lock_path);
    lock.setStaleLockTime(abandoned_lock_age_ms);
    if (lock.tryLock(0)) {
        lock.unlock();
        return;
    }
    qint64 owner = 0;
    QString host;
    QString owner_name;
    if (!lock.getLockInfo(&owner, &host, &owner_name) ||
        owner == QCoreApplication::applicationPid()) {
        QFile::remove(lock_path);
    }
}

// Damage is never taken for an older version: every key that a line still names is kept, and
// the file as it was stays beside the store for the user. An explicit other version is still
// cleared. A damaged file was written by an earlier run, so this is no first start either: the
// first-start steps would add launchers and a login entry the user may have turned off.
void SaveManager::keep_what_a_damaged_file_still_holds(const QByteArray& text) {
    const QString copy = path + QStringLiteral(".damaged");
    QFile::remove(copy);
    QFile::copy(path, copy);
    const SettingsFileReader::Result read = SettingsFileReader::read(text);
    const QString version = read.values.value(SettingsValues::version_key);
    settings->clear();
    const bool other_version = !version.isEmpty() && version != SettingsValues::current_version;
    if (!other_version) {
        for (const SettingsValues::Row& row : SettingsValues::table()) {
            if (read.values.contains(row.key)) {
                settings->setValue(row.key, read.values.value(row.key));
            }
        }
        if (!read.values.contains(QStringLiteral("IsFirstStart"))) {
            settings->setValue(QStringLiteral("IsFirstStart"), false);
        }
    }
    settings->setValue(SettingsValues::version_key, SettingsValues::current_version);
    settings->sync();
    qWarning().noquote() << "Tintara's settings file" << path << "was damaged at line"
                         << read.first_damaged_line
                         << (other_version ? "and written by another version: its settings were "
                                             "reset,"
                                           : "- the settings that could still be read were kept,")
                         << "and the damaged file was copied to" << copy;
}

// A clean file reads the same line by line as through the store, so the store is not opened:
// that would take its lock and could not tell a damaged file from a clean one.
std::optional<SettingsValues> SaveManager::read_untouched() {
    QFile file(settings_path());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const SettingsFileReader::Result read = SettingsFileReader::read(file.readAll());
    if (read.damaged() ||
        read.values.value(SettingsValues::version_key) != SettingsValues::current_version) {
        return std::nullopt;
    }
    SettingsValues values;
    values.read([&read](const QString& key) {
        const auto found = read.values.constFind(key);
        return found == read.values.constEnd() ? QVariant() : QVariant(*found);
    });
    if (values.is_first_start) {
        return std::nullopt;
    }
    return values;
}

void SaveManager::load() {
    SettingsValues& values = *controller;
    if (settings) {
        values.read(*settings);
    } else {
        values.read([](const QString&) { return QVariant(); });
        values.is_first_start = false;
    }
    announce_changes();
}

void SaveManager::save() {
    announce_changes();
    if (!settings) {
        return;
    }
    static_cast<const SettingsValues&>(*controller).write(*settings);
    // Written through at once (atomically, by replacing the file), so that a crash or a power
    // cut right after a slider move neither loses the move nor leaves a half-written file.
    settings->sync();
    report_write_status();
}

// The new values are taken before anyone is told, so that a listener that changes a value in
// turn is told again at the next save, not half-way through this one.
void SaveManager::announce_changes() {
    const SettingsValues before = std::exchange(announced, SettingsValues(*controller));
    for (const SettingsValues::Row& row : SettingsValues::table()) {
        if (!same_value(announced, before, row.field)) {
            emit changed(row.key);
        }
    }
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
    if (!settings) {
        return;
    }
    settings->clear();
    settings->setValue(SettingsValues::version_key, SettingsValues::current_version);
}

void SaveManager::reset_to_defaults() {
    reset();
    load();
}
