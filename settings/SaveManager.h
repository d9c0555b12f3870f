#pragma once

#include <QObject>

class Pellix;
class QSettings;

// Copies the controller's settings to and from the per-user store and owns the store's format:
// the keys, their defaults and the version marker. A store of another version is cleared.
class SaveManager : public QObject {
    Q_OBJECT

public:
    explicit SaveManager(Pellix* controller);
    ~SaveManager() override;

    void load();
    void save();
    void reset();
    void reset_to_defaults();

    // Where the settings live, so that the user can be told and tests can look.
    QString file_name() const;

private:
    void remove_abandoned_lock() const;
    // Said once per run of failures, not on every slider step.
    void report_write_status();

    Pellix* controller;
    QSettings* settings;
    bool write_failure_reported = false;
};
