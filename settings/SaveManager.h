#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "settings/SettingsValues.h"

class Pellix;
class QSettings;
struct StoredText;

// Copies the controller's settings to and from the per-user store and owns the store's format:
// the keys, their defaults and the version marker (all in SettingsValues). A store of another
// version is cleared; a damaged one keeps what can still be read. The folder and the file are the
// user's alone: they tell which colour-vision deficiency the user has.
class SaveManager : public QObject {
    Q_OBJECT

public:
    explicit SaveManager(Pellix* controller);
    ~SaveManager() override;

    // The settings as stored, read without a lock and without changing anything, for the moment
    // before the program is built. Empty whenever loading would do more than read: no file yet
    // (a first start), something other than a regular file, a damaged or oversized file, another
    // version.
    static std::optional<SettingsValues> read_untouched();

    void load();
    void save();
    void reset();
    void reset_to_defaults();

    // Where the settings live, so that the user can be told and tests can look.
    QString file_name() const;

signals:
    // A setting of the controller has a new value (by its key in the store), told when it is
    // loaded or saved: every change the user makes is saved at once.
    void changed(const QString& key);

private:
    void announce_changes();

    bool is_regular_file_or_absent() const;
    void make_folder_private() const;
    void make_file_private() const;
    void remove_abandoned_lock() const;
    QString set_damaged_file_aside(const StoredText& stored) const;
    void keep_what_a_damaged_file_still_holds(const StoredText& stored);
    void run_on_what_a_damaged_file_holds(const StoredText& stored, const QString& failure);
    // Said once per run of failures, not on every slider step.
    void report_write_status();

    Pellix* controller;
    QString path;
    // Absent while the file at the settings path is refused: nothing is written to it, and the
    // program runs on `unsaved_values` (what a damaged file still held) and the defaults.
    std::unique_ptr<QSettings> settings;
    QMap<QString, QString> unsaved_values;
    bool write_failure_reported = false;
    // The controller's values as last told through changed().
    SettingsValues announced;
};
