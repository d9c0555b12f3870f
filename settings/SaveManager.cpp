#include "settings/SaveManager.h"

#include "app/Pellix.h"
#include "settings/SettingsFileReader.h"
#include "settings/SettingsValues.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <utility>
#include <variant>

namespace {

const QString organization = QStringLiteral("QuellonTech");
const QString application = QStringLiteral("Tintara");
// A save writes a few hundred bytes; a lock this old belongs to no save that is still running.
constexpr int abandoned_lock_age_ms = 10000;
// The program writes well under a kilobyte; a file larger than this was never written by it, and
// reading it whole could take the memory and minutes of the start.
constexpr qint64 largest_settings_file = 1 << 20;

constexpr QFileDevice::Permissions anyone =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions private_folder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions private_file = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString settings_path() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + organization + QLatin1Char('/') + application +
           QStringLiteral(".conf");
}

bool make_private(const QString& path, QFileDevice::Permissions permissions) {
    return (QFile::permissions(path) & anyone) == permissions ||
           QFile::setPermissions(path, permissions);
}

bool same_value(const SettingsValues& a, const SettingsValues& b,
                const SettingsValues::Field& field) {
    return std::visit([&](auto member) { return a.*member == b.*member; }, field);
}

} // namespace

// The start of the settings file: all of it, or its first megabyte when it is larger.
struct StoredText {
    QByteArray text;
    bool oversized = false;

    explicit StoredText(const QString& path) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            text = file.read(largest_settings_file + 1);
        }
        oversized = text.size() > largest_settings_file;
        if (oversized) {
            text.truncate(largest_settings_file);
        }
    }

    // Whole lines only: a line cut at the megabyte's end could read as another value.
    SettingsFileReader::Result read() const {
        return SettingsFileReader::read(oversized ? text.left(text.lastIndexOf('\n') + 1) : text);
    }
    bool damaged(const SettingsFileReader::Result& read) const {
        return oversized || read.damaged();
    }
    QString damage(const SettingsFileReader::Result& read) const {
        return oversized ? QStringLiteral("is larger than any settings file Tintara writes "
                                          "(over 1 MiB), so only its first megabyte was read")
                         : QStringLiteral("was damaged at line %1").arg(read.first_damaged_line);
    }
};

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
    make_folder_private();
    remove_abandoned_lock();
    const StoredText stored(path);
    if (!stored.damaged(stored.read())) {
        settings = std::make_unique<QSettings>(organization, application);
        if (!SettingsValues::has_current_version(*settings)) {
            reset();
        }
        return;
    }
    const QString failure = set_damaged_file_aside(stored);
    if (!failure.isEmpty()) {
        run_on_what_a_damaged_file_holds(stored, failure);
        return;
    }
    settings = std::make_unique<QSettings>(organization, application);
    keep_what_a_damaged_file_still_holds(stored);
}

SaveManager::~SaveManager() = default;

QString SaveManager::file_name() const {
    return settings ? settings->fileName() : path;
}

bool SaveManager::is_regular_file_or_absent() const {
    const QFileInfo file(path);
    return !file.exists() || file.isFile();
}

void SaveManager::make_folder_private() const {
    const QString folder = QFileInfo(path).absolutePath();
    if (QDir().mkpath(folder) && !make_private(folder, private_folder)) {
        qWarning().noquote() << "Tintara could not close its settings folder" << folder
                             << "to other users.";
    }
}

// Tightened at every save, so that a file an earlier version left open to others is closed too.
void SaveManager::make_file_private() const {
    if (QFileInfo::exists(path) && !make_private(path, private_file)) {
        qWarning().noquote() << "Tintara could not close its settings file" << path
                             << "to other users.";
    }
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

// The damaged file, or the first megabyte of an oversized one, is copied beside the store for the
// user; an oversized file is then removed, since the store would read it whole. What went wrong,
// or empty when the file is set aside.
QString SaveManager::set_damaged_file_aside(const StoredText& stored) const {
    const QString copy = path + QStringLiteral(".damaged");
    if (QFileInfo(copy).isSymLink() || QFileInfo(copy).isFile()) {
        QFile::remove(copy);
    }
    QSaveFile file(copy);
    if (!file.open(QIODevice::WriteOnly) || file.write(stored.text) != stored.text.size() ||
        !file.commit()) {
        return QStringLiteral("it could not be copied to %1 (%2)").arg(copy, file.errorString());
    }
    make_private(copy, private_file);
    QFile original(path);
    if (stored.oversized && !original.remove()) {
        return QStringLiteral("it could not be removed after it was copied to %1 (%2)")
            .arg(copy, original.errorString());
    }
    return {};
}

// Damage is never taken for an older version: every key that a line still names is kept. An
// explicit other version is still cleared. A damaged file was written by an earlier run, so this
// is no first start either: the first-start steps would add launchers and a login entry the user
// may have turned off.
void SaveManager::keep_what_a_damaged_file_still_holds(const StoredText& stored) {
    const SettingsFileReader::Result read = stored.read();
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
    make_file_private();
    qWarning().noquote() << "Tintara's settings file" << path << stored.damage(read)
                         << (other_version ? "and was written by another version: its settings "
                                             "were reset,"
                                           : "- the settings that could still be read were kept,")
                         << (stored.oversized ? "and its first megabyte was copied to"
                                              : "and the damaged file was copied to")
                         << path + QStringLiteral(".damaged");
    report_write_status();
}

// Without a copy the damaged file is the only one, so it stays as it is: the program runs on what
// could be read from it and writes nothing over it.
void SaveManager::run_on_what_a_damaged_file_holds(const StoredText& stored,
                                                   const QString& failure) {
    const SettingsFileReader::Result read = stored.read();
    const QString version = read.values.value(SettingsValues::version_key);
    if (version.isEmpty() || version == SettingsValues::current_version) {
        unsaved_values = read.values;
    }
    qWarning().noquote() << "Tintara's settings file" << path << stored.damage(read) << "and"
                         << failure + QStringLiteral(". Tintara leaves the file as it is, runs on "
                                                     "the settings it could read and saves "
                                                     "nothing until it is moved away.");
}

// A clean file reads the same line by line as through the store, so the store is not opened:
// that would take its lock and could not tell a damaged file from a clean one.
std::optional<SettingsValues> SaveManager::read_untouched() {
    if (!QFileInfo(settings_path()).isFile()) {
        return std::nullopt;
    }
    const StoredText stored(settings_path());
    const SettingsFileReader::Result read = stored.read();
    if (stored.damaged(read) ||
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
        values.read([this](const QString& key) {
            const auto found = unsaved_values.constFind(key);
            return found == unsaved_values.constEnd() ? QVariant() : QVariant(*found);
        });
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
    make_file_private();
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
